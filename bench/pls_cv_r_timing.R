#!/usr/bin/Rscript
# Times R pls's cross-validated PLS on the data of bench_models'
# BM_PLSCVPredictions: 1,000 x 2,000, three responses, ten components,
# seven interleaved segments (observation i in segment i mod 7), centred data.
#   plsr(method = "oscorespls", center = FALSE, validation = "CV")
# The data come from bench/sklearn_fits.py --dump (the same generator).
# Usage: Rscript bench/pls_cv_r_timing.R [rows columns components [method [runs]]]
#   (from the repository root; without arguments 1000 2000 10; e.g.
#   100000 200 5 for the fit and cross-validation of 100,000 x 200; method
#   oscorespls by default, kernelpls is R's default; best of runs, 3 by
#   default)
suppressMessages(library(pls))
args <- commandArgs(trailingOnly = TRUE)
n <- 1000; k <- 2000; m <- 3; ncomp <- 10; method <- "oscorespls"; runs <- 3
if (length(args) >= 3) {
  n <- as.integer(args[1]); k <- as.integer(args[2]); ncomp <- as.integer(args[3])
}
if (length(args) >= 4) method <- args[4]
if (length(args) >= 5) runs <- as.integer(args[5])
path <- tempfile(fileext = ".bin")
stopifnot(system2("/usr/bin/python3", c("bench/sklearn_fits.py", "--dump", n, k, path)) == 0)
con <- file(path, "rb")
X <- matrix(readBin(con, "numeric", n * k, size = 4, endian = "little"), n, k, byrow = TRUE)
Y <- matrix(readBin(con, "numeric", n * m, size = 4, endian = "little"), n, m, byrow = TRUE)
close(con)
unlink(path)
best <- Inf
for (r in seq_len(runs)) {
  t <- system.time(plsr(Y ~ X, ncomp = ncomp, method = method, center = FALSE, scale = FALSE,
                        validation = "CV", segments = 7, segment.type = "interleaved"))[["elapsed"]]
  best <- min(best, t)
}
cat(sprintf("plsr(method = \"%s\", validation = \"CV\"), %d x %d, 3 responses, %d components, 7 segments: %.1f ms\n",
            method, n, k, ncomp, 1e3 * best))
