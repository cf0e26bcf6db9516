// Files of a test in the test temporary directory, named after the test
// file that makes them.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

namespace temp_files {

inline std::string path(const std::string &prefix, const std::string &name) {
  return ::testing::TempDir() + prefix + "_" + name;
}

// Writes content to the file prefix_name and returns its path.
inline std::string write(const std::string &prefix, const std::string &name,
                         const std::string &content) {
  std::string p = path(prefix, name);
  FILE *f = fopen(p.c_str(), "wb");
  EXPECT_NE(f, nullptr) << p;
  if (f) {
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
  }
  return p;
}

}  // namespace temp_files
