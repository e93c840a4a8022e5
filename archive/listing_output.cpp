// The two forms of a listing: a table for people, and JSON for programs.
#include "archive/listing_output.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "archive/shown_text.h"
#include "common/escape.h"

namespace crx {

namespace {

// The table escapes the bytes of no UTF-8 character as well as the controls: it is then
// valid UTF-8 throughout, which no terminal shows with bytes swallowed or replaced, and
// its columns keep their place.
std::string shown_in_table(std::string_view text) {
  return escape_controls(text, InvalidUtf8::kEscaped);
}

std::string picture_text(const ListedEntry& entry) {
  if (!entry.geometry) return "-";
  const ListedGeometry& g = *entry.geometry;
  std::string text =
      std::to_string(g.width) + "x" + std::to_string(g.height) + "x" + std::to_string(g.bpp);
  if (g.canvas_width != g.width || g.canvas_height != g.height)
    text += " on " + std::to_string(g.canvas_width) + "x" + std::to_string(g.canvas_height);
  return text;
}

std::string what_is_written(const ListedEntry& entry) {
  std::string text = shown_in_table(entry.name) + " -> ";
  text += entry.output ? shown_in_table(*entry.output) : std::string("(nothing written)");
  if (entry.base) text += " over " + shown_in_table(*entry.base);
  for (std::size_t i = 0; i < entry.problems.size(); ++i)
    text += (i == 0 ? "  [" : "; ") + shown_in_table(entry.problems[i]);
  if (!entry.problems.empty()) text += "]";
  return text;
}

void pad_right(std::string& line, std::string_view text, std::size_t width) {
  line += text;
  line.append(width - std::min(width, text.size()), ' ');
}
void pad_left(std::string& line, std::string_view text, std::size_t width) {
  line.append(width - std::min(width, text.size()), ' ');
  line += text;
}

// A string field, with its bytes in `<key>_hex` as well when it is not valid UTF-8.
void put_text(nlohmann::ordered_json& object, const std::string& key, const std::string& text) {
  object[key] = text;
  if (!is_valid_utf8(text)) object[key + "_hex"] = hex_bytes(text);
}

}  // namespace

std::string listing_table(const std::string& file, std::span<const ListedEntry> entries) {
  constexpr std::array<std::string_view, 5> kHeadings = {"offset", "length", "kind", "picture",
                                                         "name -> output"};
  std::vector<std::array<std::string, 5>> cells;
  std::array<std::size_t, 5> widths{};
  for (std::size_t column = 0; column < kHeadings.size(); ++column)
    widths[column] = kHeadings[column].size();
  for (const ListedEntry& entry : entries) {
    auto& row = cells.emplace_back(std::array<std::string, 5>{
        std::to_string(entry.offset), std::to_string(entry.length), kind_name(entry.kind),
        picture_text(entry), what_is_written(entry)});
    for (std::size_t column = 0; column + 1 < row.size(); ++column)
      widths[column] = std::max(widths[column], row[column].size());
  }

  std::string table = shown_in_table(file) + ":\n";
  const auto add_line = [&](const auto& texts) {
    std::string line = "  ";
    pad_left(line, texts[0], widths[0]);
    line += "  ";
    pad_left(line, texts[1], widths[1]);
    line += "  ";
    pad_right(line, texts[2], widths[2]);
    line += "  ";
    pad_right(line, texts[3], widths[3]);
    line += "  ";
    line += texts[4];
    table += line + "\n";
  };
  add_line(kHeadings);
  for (const auto& row : cells) add_line(row);
  return table;
}

std::string listing_json_object(const ListedEntry& entry) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  put_text(object, "archive", entry.archive);
  put_text(object, "name", entry.name);
  object["offset"] = entry.offset;
  object["length"] = entry.length;
  object["kind"] = kind_name(entry.kind);
  if (entry.output) {
    put_text(object, "output", *entry.output);
  } else {
    object["output"] = nullptr;
  }
  if (entry.geometry) {
    object["width"] = entry.geometry->width;
    object["height"] = entry.geometry->height;
    object["bpp"] = entry.geometry->bpp;
    object["canvas_width"] = entry.geometry->canvas_width;
    object["canvas_height"] = entry.geometry->canvas_height;
  }
  if (entry.base) put_text(object, "base", *entry.base);
  object["problems"] = entry.problems;
  // Invalid bytes become U+FFFD in the strings themselves; the _hex fields keep them.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace crx
