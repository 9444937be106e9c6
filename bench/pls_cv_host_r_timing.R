#!/usr/bin/Rscript
# Times R pls's cross-validated PLS on the example host's training rows
# (bench/demo_csv_data.py: 100,000 x 200 and one response y), as the host's
# road fits them: 5 components, unit-variance scaling, 7 interleaved
# segments (observation i in segment i mod 7).
#   plsr(y ~ X, ncomp = 5, scale = TRUE, method = METHOD, validation = "CV")
# Only plsr is timed (not the reading of the file); best and median of
# REPEATS runs.
# Usage: Rscript bench/pls_cv_host_r_timing.R train.csv [METHOD [REPEATS]]
#   (METHOD kernelpls, R's default, or oscorespls, its NIPALS road; 1 repeat
#   by default)
suppressMessages(library(pls))
args <- commandArgs(trailingOnly = TRUE)
method <- if (length(args) >= 2) args[2] else "kernelpls"
repeats <- if (length(args) >= 3) as.integer(args[3]) else 1
d <- read.csv(args[1], colClasses = c("character", rep("numeric", 201)))
X <- as.matrix(d[, 2:201])
y <- d[, 202]
rm(d)
times <- numeric(0)
for (r in seq_len(repeats)) {
  t <- system.time(plsr(y ~ X, ncomp = 5, scale = TRUE, method = method, validation = "CV", segments = 7,
                        segment.type = "interleaved"))[["elapsed"]]
  times <- c(times, t)
  cat(sprintf("plsr(method = \"%s\", validation = \"CV\"), %d x %d, 5 components, 7 segments: %.2f s\n", method,
              nrow(X), ncol(X), t))
}
