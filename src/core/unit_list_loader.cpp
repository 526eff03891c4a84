// The parallel loader of the configuration file: the unit list parsed on every
// core, both on the quick path over a regular file and inside the full parse.
#include "core/unit_list_loader.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "core/escaped_unit_reader.hpp"
#include "core/preferences_json.hpp"
#include "core/status_reply.hpp"
#include "core/unit_list_scan.hpp"

namespace velmora {
namespace jr = json_reader;
namespace {

// Runs task(part) for every part in [0, parts), each on its own thread but
// the first; a failure is rethrown once all have ended.
template <class Task>
void run_each(std::size_t parts, Task task) {
  std::vector<std::exception_ptr> errors(parts);
  auto run = [&](std::size_t part) {
    try {
      task(part);
    } catch (...) {
      errors[part] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t part = 1; part < parts; ++part) helpers.emplace_back(run, part);
    if (parts > 0) run(0);
  }
  for (const auto& error : errors)
    if (error) std::rethrow_exception(error);
}

// Runs parse(begin, end) over [0, count), split over the processor's cores
// when the list is large; a defect reports the first faulty unit of the first
// part that has one.
template <class Parse>
void run_in_parts(std::size_t count, Parse parse) {
  constexpr std::size_t units_per_thread = 256;
  std::size_t parts = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()),
                                            count / units_per_thread);
  if (parts <= 1) {
    parse(0, count);
    return;
  }
  run_each(parts, [&](std::size_t part) { parse(count * part / parts, count * (part + 1) / parts); });
}

}  // namespace

// The stored units, each parsed where the outer parse decoded its text.
std::vector<RUZEUnitData> read_units(const jr::Value& list) {
  if (!list.IsArray()) throw std::runtime_error("main_list is not a list");
  std::vector<const jr::Value*> items;
  items.reserve(list.Size());
  for (const auto& item : list.GetArray()) {
    if (!item.IsString()) throw std::runtime_error("main_list holds something other than texts");
    items.push_back(&item);
  }
  std::vector<RUZEUnitData> units(items.size());
  run_in_parts(items.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      units[i] = RUZEUnitData::from_json_in_place(const_cast<char*>(items[i]->GetString()),
                                                  items[i]->GetStringLength());
  });
  return units;
}

// The quick path for a regular file: the outer parse would spend most of its
// time decoding the units' escaped texts on one core. Instead the unit list is
// cut into one piece per core; each worker finds, checks, decodes and reads
// the units of its piece, decoding and reading in one pass. Only the small
// rest of the document goes through the outer parse. Any irregularity or
// defect gives nullopt, and the full path then reads the file and reports as
// it always has.
std::optional<Preferences> read_regular(std::string_view text, const Preferences& base) {
  const auto first = unit_list_scan::list_start(text);
  if (!first) return std::nullopt;
  constexpr std::size_t bytes_per_part = 256 * 1024;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const auto starts =
      unit_list_scan::split(text, *first, std::min(cores, 1 + (text.size() - *first) / bytes_per_part));

  struct Piece {
    std::vector<RUZEUnitData> units;
    std::size_t next = 0;
  };
  std::vector<Piece> pieces(starts.size());
  const RUZEUnitData fresh;
  // Units are two to three thousand bytes each in the usual layout.
  const std::size_t count_hint = (text.size() - *first) / 2048;
  try {
    if (text[*first] == ']') {
      pieces[0].next = *first;  // an empty list
    } else {
      run_each(starts.size(), [&](std::size_t k) {
        Piece& piece = pieces[k];
        piece.units.reserve(count_hint / starts.size() + 1);
        std::string decoded;
        const std::size_t stop = k + 1 < starts.size() ? starts[k + 1] : std::string_view::npos;
        auto next = unit_list_scan::walk(text, starts[k], stop, [&](std::size_t begin) {
          RUZEUnitData& unit = piece.units.emplace_back(fresh);
          std::size_t end = read_escaped_unit(text, begin, unit);
          const bool quick = end != std::string_view::npos;
          if (!quick) end = unit_list_scan::string_end(text, begin);
          if (end == std::string_view::npos) return end;
          // Between the items lie only ASCII spaces and commas, so checking
          // the items and the rest checks the whole text.
          const std::string_view escaped = text.substr(begin, end - begin);
          if (!valid_utf8(escaped)) return std::string_view::npos;
          if (quick) return end;
          // An unusual unit: decoded first, then read the long way, which
          // also names its fault.
          if (!unit_list_scan::unescape(escaped, decoded)) return std::string_view::npos;
          unit = RUZEUnitData::from_json_in_place(decoded.data(), decoded.size());
          return end;
        });
        if (!next) throw std::runtime_error("irregular");
        piece.next = *next;
      });
    }
  } catch (...) {
    return std::nullopt;
  }

  auto rest = unit_list_scan::rest(text, pieces.back().next);
  if (!rest || !valid_utf8(*rest)) return std::nullopt;
  jr::Document doc;
  if (!jr::parse_in_place(doc, rest->data(), rest->size()).empty() || !doc.IsObject()) return std::nullopt;
  // A main_list written again (say with escapes in its key) would count instead.
  std::size_t lists = 0;
  jr::for_each_member(doc, [&](const auto& member) { lists += jr::view(member.name) == "main_list"; });
  if (lists != 1) return std::nullopt;
  try {
    Preferences p = base;
    read_settings(doc, p);
    std::size_t count = 0;
    for (const auto& piece : pieces) count += piece.units.size();
    p.main_list = std::move(pieces[0].units);
    p.main_list.reserve(count);
    for (std::size_t k = 1; k < pieces.size(); ++k)
      std::move(pieces[k].units.begin(), pieces[k].units.end(), std::back_inserter(p.main_list));
    return p;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace velmora
