#pragma once
// The unit table as text: tab-separated for the clipboard, CSV for export.
#include <string>
#include <vector>

#include "core/ruze_unit.hpp"
#include "gui/column_table.hpp"

namespace velmora::gui {

using TextRows = std::vector<std::vector<std::string>>;

// The cells of the given columns for each unit, as the table shows them.
TextRows table_cells(const std::vector<UnitPtr>& units, const std::vector<const ColumnDef*>& columns);
// The shown columns that copies and exports carry: all but the State
// column, whose text the Status column holds.
std::vector<const ColumnDef*> exported_columns(const std::vector<const ColumnDef*>& shown);
// The column titles.
std::vector<std::string> column_titles(const std::vector<const ColumnDef*>& columns);

// Cells joined by tabs, rows by newlines.
std::string tab_separated(const TextRows& rows);
// RFC 4180 with the cells of core/csv_cell (quoted for the separators of
// every common locale, no formulas); lines end with CRLF.
std::string csv_text(const TextRows& rows);

}  // namespace velmora::gui
