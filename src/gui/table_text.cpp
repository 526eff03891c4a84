/*
 * Reads units into rows of plain strings and joins such rows into one text. Since table_cells
 * copies the text out first, the joining functions touch no unit. Neither of them adds a heading,
 * so a caller that wants one puts the row from column_titles in front.
 */
#include "gui/table_text.hpp"

#include "core/csv_cell.hpp"

namespace velmora::gui {

TextRows table_cells(const std::vector<UnitPtr>& units, const std::vector<const ColumnDef*>& columns) {
  TextRows rows;
  rows.reserve(units.size());
  for (const auto& unit : units) {
    // One read() covers the whole row, instead of one for each cell.
    unit->read([&](const RUZEUnitData& data) {
      std::vector<std::string> cells;
      cells.reserve(columns.size());
      for (const auto* column : columns) cells.push_back(column->text(data));
      rows.push_back(std::move(cells));
    });
  }
  return rows;
}

std::vector<const ColumnDef*> exported_columns(const std::vector<const ColumnDef*>& shown) {
  std::vector<const ColumnDef*> out;
  for (const ColumnDef* column : shown)
    if (column != &state_column()) out.push_back(column);
  return out;
}

std::vector<std::string> column_titles(const std::vector<const ColumnDef*>& columns) {
  std::vector<std::string> titles;
  for (const auto* column : columns) titles.push_back(column->title);
  return titles;
}

std::string tab_separated(const TextRows& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // No newline follows the last row, whereas csv_text ends each row with CRLF.
    if (r) out += '\n';
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c) out += '\t';
      out += rows[r][c];
    }
  }
  return out;
}

std::string csv_text(const TextRows& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c) out += ',';
      out += csv_cell(row[c]);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace velmora::gui
