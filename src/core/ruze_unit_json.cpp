// The stored form of a unit: the JSON writer and the reader, both walking the
// field list (core/unit_fields.hpp).
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/json_reader.hpp"
#include "core/json_text.hpp"
#include "core/ruze_unit.hpp"
#include "core/status_reply.hpp"
#include "core/unit_fields.hpp"

namespace velmora {

void RUZEUnitData::append_json(std::string& out, bool nested) const {
  json_text::ObjectWriter w(out, 0, nested);
  for (const unit_fields::Field& f : unit_fields::fields) {
    switch (f.kind) {
      case unit_fields::Kind::text: w.text(f.key, this->*f.text); break;
      case unit_fields::Kind::time: w.text(f.key, arrival_time.iso()); break;
      case unit_fields::Kind::map: w.map(f.key, this->*f.map); break;
      case unit_fields::Kind::maps: w.maps(f.key, this->*f.maps); break;
      case unit_fields::Kind::texts: w.texts(f.key, this->*f.texts); break;
      case unit_fields::Kind::unkept: w.text(f.key, ""); break;
    }
  }
  w.finish();
}

std::string RUZEUnitData::to_json() const {
  std::string out;
  out.reserve(1600);
  append_json(out);
  return out;
}

namespace {
namespace jr = json_reader;
using namespace unit_fields;

[[noreturn]] void wrong_type(std::string_view key, const char* what) {
  throw std::runtime_error("field " + std::string(key) + " is not " + what);
}

// A JSON object of texts. A key given twice keeps its first place and its
// last value, as a dictionary does.
void read_map(const jr::Value& value, std::string_view key, TextMap& map) {
  if (!value.IsObject()) wrong_type(key, "a map");
  map.clear();
  map.reserve(value.MemberCount());
  std::vector<std::string_view> not_text;
  jr::for_each_member(value, [&](const auto& member) {
    std::string_view k = jr::view(member.name);
    if (member.value.IsString()) {
      map.set(std::string(k), std::string(jr::view(member.value)));
      if (!not_text.empty()) std::erase(not_text, k);
    } else {
      map.set(std::string(k), std::string());
      not_text.push_back(k);
    }
  });
  if (!not_text.empty()) wrong_type(key, "a map of texts");
}
}  // namespace

RUZEUnitData RUZEUnitData::from_json(std::string_view text) {
  if (!valid_utf8(text)) throw std::runtime_error("'utf-8' codec can't decode the stored unit");
  std::string buffer(text);
  return from_json_in_place(buffer.data(), buffer.size());
}

RUZEUnitData RUZEUnitData::from_json_in_place(char* text, std::size_t size) {
  // A stored unit fits these buffers; a larger one takes more from the heap.
  char value_space[16384];
  char stack_space[1024];
  jr::Allocator values(value_space, sizeof value_space);
  jr::Allocator stack(stack_space, sizeof stack_space);
  jr::Document doc(&values, sizeof stack_space, &stack);
  if (std::string error = jr::parse_in_place(doc, text, size); !error.empty())
    throw std::runtime_error(error);
  if (!doc.IsObject()) throw std::runtime_error("a stored unit must be a JSON object");
  // Every string was decoded inside text[0..size), the rest of which is what
  // the text held before; one look covers them all.
  if (jr::has_surrogate(std::string_view(text, size)))
    throw std::runtime_error("a lone surrogate in the stored unit");

  // The last value of each key counts.
  const jr::Value* given[field_count] = {};
  std::size_t hint = 0;
  jr::for_each_member(doc, [&](const auto& member) {
    std::string_view key = jr::view(member.name);
    int i = find_field(key, hint);
    if (i < 0) throw std::runtime_error("unexpected keyword argument '" + std::string(key) + "'");
    given[i] = &member.value;
  });

  RUZEUnitData unit;
  for (std::size_t i = 0; i < field_count; ++i) {
    const jr::Value* value = given[i];
    if (!value) continue;
    const Field& f = fields[i];
    switch (f.kind) {
      case Kind::text:
        if (!value->IsString()) wrong_type(f.key, "a text");
        unit.*f.text = jr::view(*value);
        break;
      case Kind::time: {
        // Anything but an ISO date and time reads as the moment of reading.
        std::optional<LocalDateTime> parsed;
        if (value->IsString()) parsed = LocalDateTime::parse_iso(jr::view(*value));
        unit.arrival_time = parsed ? *parsed : LocalDateTime::now();
        break;
      }
      case Kind::map:
        read_map(*value, f.key, unit.*f.map);
        break;
      case Kind::maps: {
        if (!value->IsArray()) wrong_type(f.key, "a list");
        auto& maps = unit.*f.maps;
        maps.clear();
        maps.reserve(value->Size());
        for (const auto& item : value->GetArray()) read_map(item, f.key, maps.emplace_back());
        break;
      }
      case Kind::texts: {
        if (!value->IsArray()) wrong_type(f.key, "a list");
        auto& texts = unit.*f.texts;
        texts.clear();
        texts.reserve(value->Size());
        for (const auto& item : value->GetArray()) {
          if (!item.IsString()) wrong_type(f.key, "a list of texts");
          texts.emplace_back(jr::view(item));
        }
        break;
      }
      case Kind::unkept:  // raw bytes of one run: checked, never kept
        if (!value->IsString()) wrong_type(f.key, "a text");
        break;
    }
  }
  return unit;
}

}  // namespace velmora
