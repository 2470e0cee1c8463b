#pragma once
// Plain aligned text tables for the command line.

#include <cstdio>
#include <string>
#include <vector>

class TextTable {
public:
  explicit TextTable(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
  void AddRow(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  // Writes every row, each column padded to its widest cell, two blanks apart.
  void Print(std::FILE* out) const;

private:
  std::vector<std::vector<std::string>> rows_;
};
