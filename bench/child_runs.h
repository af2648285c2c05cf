// The benchmarks that measure each run in a fresh process: the figures a child prints, read by the parent, and the
// summary of the runs.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace dorvik::bench {

// Runs `command` and reads what it prints as figures, one "name value" per line; none when it failed.
inline std::map<std::string, double> childFigures(const std::string& command) {
  std::map<std::string, double> figures;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return figures;
  char key[64];
  double value = 0;
  while (std::fscanf(pipe, "%63s %lf", key, &value) == 2) figures[key] = value;
  if (pclose(pipe) != 0) figures.clear();
  return figures;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Prints one run's figures ("run K mode: name value …") and keeps each in `all`.
inline void printRun(int run, const char* mode, const std::map<std::string, double>& figures,
                     std::map<std::string, std::vector<double>>& all) {
  std::printf("run %d %s:", run, mode);
  for (const auto& [key, value] : figures) {
    std::printf(" %s %.1f", key.c_str(), value);
    all[key].push_back(value);
  }
  std::printf("\n");
}

// Prints the median of each figure, `note` after them, then the largest of each.
inline void printSummary(const std::map<std::string, std::vector<double>>& all, const char* note) {
  std::printf("median:");
  for (const auto& [key, values] : all) std::printf(" %s %.1f", key.c_str(), median(values));
  std::printf(" %s\nmax:", note);
  for (const auto& [key, values] : all) std::printf(" %s %.1f", key.c_str(), *std::max_element(values.begin(), values.end()));
  std::printf("\n");
}

}  // namespace dorvik::bench
