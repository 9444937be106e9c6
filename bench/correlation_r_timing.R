# Yardstick of bench_correlation in R: cor() of 2,000 variables over 10,000
# observations, complete and with about 10 % missing values
# (use = "pairwise.complete.obs"), on the values correlation_numpy.py --write
# DIR wrote (float32, variables contiguous, NaN where missing). Prints the
# median wall-clock and CPU seconds of the repeats.
#
#     Rscript bench/correlation_r_timing.R DIR [repeats]
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args) >= 1) args[1] else "/tmp"
repeats <- if (length(args) >= 2) as.integer(args[2]) else 3L
nobs <- 10000L
nvars <- 2000L

read_values <- function(name) {
  path <- file.path(dir, paste0("kr_correlation_", name, ".f32"))
  con <- file(path, "rb")
  on.exit(close(con))
  v <- readBin(con, "numeric", n = nobs * nvars, size = 4L, endian = "little")
  v[is.nan(v)] <- NA
  matrix(v, nrow = nobs, ncol = nvars)
}

timed <- function(label, f) {
  wall <- numeric(0)
  cpu <- numeric(0)
  r <- NULL
  for (k in seq_len(repeats)) {
    t <- system.time(r <- f())
    wall <- c(wall, t[["elapsed"]])
    cpu <- c(cpu, t[["user.self"]] + t[["sys.self"]])
  }
  cat(sprintf("%s: wall %.3f s, cpu %.3f s, r[1, 2000] = %.6f\n", label, median(wall), median(cpu), r[1, nvars]))
}

cat(sprintf("%s; BLAS: %s\n", R.version.string, extSoftVersion()[["BLAS"]]))
full <- read_values("complete")
timed("cor complete", function() cor(full))
holes <- read_values("missing")
timed("cor pairwise.complete.obs", function() cor(holes, use = "pairwise.complete.obs"))
