#!/usr/bin/env Rscript
# Times R's fisher.test on the r x c tables of BM_FisherExactRxC in
# bench_numutil.cpp (exact and hybrid, workspace 2e7), for comparison with
# the benchmark's times. The library hands the network the transposed table,
# so R is given t(x): both then walk the same network.
# Run: Rscript bench/fisher_r_timing.R
tables <- list(
  "2x10" = matrix(c(6, 10, 4, 12, 8, 6, 10, 4, 8, 12, 10, 4, 8, 6, 10, 12, 4, 8, 6, 4), 2, 10, byrow = TRUE),
  "3x6" = matrix(c(10, 6, 8, 12, 5, 9, 7, 11, 9, 6, 10, 8, 9, 8, 12, 7, 9, 10), 3, 6, byrow = TRUE),
  "4x4" = matrix(c(14, 6, 9, 11, 8, 12, 10, 7, 9, 11, 13, 6, 7, 8, 10, 12), 4, 4, byrow = TRUE),
  "3x3" = matrix(c(25, 10, 5, 8, 20, 12, 3, 9, 30), 3, 3, byrow = TRUE)
)
for (hybrid in c(FALSE, TRUE)) {
  for (name in names(tables)) {
    x <- t(tables[[name]])
    fisher.test(x, workspace = 2e7, hybrid = hybrid) # warm-up
    reps <- 0
    t0 <- proc.time()[["elapsed"]]
    repeat {
      p <- fisher.test(x, workspace = 2e7, hybrid = hybrid)$p.value
      reps <- reps + 1
      el <- proc.time()[["elapsed"]] - t0
      if (el > 1 && reps >= 3) break
    }
    cat(sprintf("%-5s %-6s p = %-14.8g %9.2f ms per test\n", name,
                if (hybrid) "hybrid" else "exact", p, 1000 * el / reps))
  }
}
