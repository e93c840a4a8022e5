// Every message of the archive layer: the warnings an extraction prints, and the problems
// a listing shows in each entry's row.
#include "archive/archive_messages.h"

#include <cinttypes>
#include <cstdarg>

namespace crx {

namespace {

// Warnings are formatted through warn into the caller's Diagnostics, while the listed_ functions
// return their text and leave storing it to the caller; line builds those texts that carry
// numbers. warn_planned_problems and listed_problems read the same PlanRow and test its flags in
// the same order, so a change to the cases of one usually needs the same change in the other.
// Nothing is kept between calls, so the functions depend on no call order beyond having a filled
// row.
[[gnu::format(printf, 1, 2)]] std::string line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_line(format, args);
  va_end(args);
  return text;
}

// The precision of "%.*s" is read from the arguments as an int, so passing a size_t there would be
// undefined. It also bounds the read, since a string_view need not end in a NUL.
int length_of(std::string_view text) {
  return static_cast<int>(text.size());
}

}  // namespace

void warn_unsafe_entry(Diagnostics& diagnostics, std::string_view archive_path,
                       std::string_view name) {
  // Each "%.*s" takes two arguments, the length and then the pointer, so the two names need four
  // arguments in exactly this order.
  warn(diagnostics,
       "%.*s: entry \"%.*s\" skipped as unsafe (its name leads out of the archive's directory)",
       length_of(archive_path), archive_path.data(), length_of(name), name.data());
}

void warn_planned_problems(Diagnostics& diagnostics, std::string_view archive_path,
                           std::uint64_t archive_size, const PlanRow& row) {
  const EntryProblems& problems = row.problems;
  // plan_crxb stops planning a row at an unsafe name, so its other flags stay false and this is
  // the one warning such a row gives. It uses row.name because entry_output is still empty then.
  if (problems.unsafe_name) warn_unsafe_entry(diagnostics, archive_path, row.name);
  // An entry past the end also holds fewer bytes than its length, so this case is tested first and
  // yields one message, not two. With a 400-byte archive, an offset of 500 and a nonzero length,
  // the entry is reported here.
  if (problems.past_end) {
    warn(diagnostics,
         "%s: entry at offset %" PRIu64 " lies past the end of the archive (%" PRIu64
         " bytes); written empty",
         row.entry_output.c_str(), row.offset, archive_size);
  } else if (problems.cut_short) {
    // The held count comes before the declared length: an entry of 100 bytes with 60 in the
    // archive reads "60 of 100 bytes".
    warn(diagnostics,
         "%s: entry data cut short (%" PRIu64 " of %" PRIu64 " bytes are in the archive)",
         row.entry_output.c_str(), row.held, row.length);
  }
  // These texts already begin with the entry's name, so they are appended unchanged. The row is
  // const and keeps its own copies, so listed_problems can still read them.
  for (const Message& message : problems.resolving.messages)
    diagnostics.messages.push_back(message);
}

void warn_entry_past_end(Diagnostics& diagnostics, std::string_view output_path, std::uint64_t held,
                         std::uint64_t size) {
  warn(diagnostics,
       "%.*s: entry runs past the end of the archive (%" PRIu64 " of %" PRIu64
       " bytes there, only those written)",
       length_of(output_path), output_path.data(), held, size);
}

void warn_directory_cut_short(Diagnostics& diagnostics, std::string_view archive_path,
                              std::uint32_t records_read, std::uint32_t entry_count) {
  warn(diagnostics, "%.*s: directory cut short (%u of %u records are in the file)",
       length_of(archive_path), archive_path.data(), records_read, entry_count);
}

void warn_not_a_crxb_archive(Diagnostics& diagnostics, std::string_view path) {
  warn(diagnostics, "%.*s: not a CRXB archive (try hoardrift)", length_of(path), path.data());
}

void warn_unrecognised(Diagnostics& diagnostics, std::string_view path) {
  warn(diagnostics, "%.*s: not a CRX image, CRXB archive or PCK archive", length_of(path),
       path.data());
}

void warn_unsafe_base_name(Diagnostics& diagnostics, std::string_view output_name,
                           std::string_view base_name) {
  warn(diagnostics, "%.*s: unsafe base name \"%.*s\", difference written raw",
       length_of(output_name), output_name.data(), length_of(base_name), base_name.data());
}

void warn_pck_too_short(Diagnostics& diagnostics, std::string_view path) {
  warn(diagnostics, "%.*s: not a PCK archive (shorter than its 4-byte entry count)",
       length_of(path), path.data());
}

void warn_pck_is_crxb(Diagnostics& diagnostics, std::string_view path) {
  warn(diagnostics, "%.*s: this is a CRXB archive (use vessilk)", length_of(path), path.data());
}

void warn_pck_count_too_large(Diagnostics& diagnostics, std::string_view path,
                              std::uint32_t entry_count) {
  warn(diagnostics, "%.*s: not a PCK archive (entry count %u is too large)", length_of(path),
       path.data(), entry_count);
}

void warn_pck_table_past_end(Diagnostics& diagnostics, std::string_view path,
                             std::uint32_t entry_count, std::uint64_t table_end,
                             std::uint64_t file_size) {
  // The entry count is 32 bits wide and takes %u, while both sizes are 64 bits wide and need
  // PRIu64; changing a parameter's type means changing its conversion too.
  warn(diagnostics,
       "%.*s: directory cut short (%u entries need %" PRIu64 " bytes, the file has %" PRIu64 ")",
       length_of(path), path.data(), entry_count, table_end, file_size);
}

void warn_pck_table_cut_short(Diagnostics& diagnostics, std::string_view path) {
  warn(diagnostics, "%.*s: directory cut short", length_of(path), path.data());
}

// Returns one string per problem, and an empty vector for a row without any.
std::vector<std::string> listed_problems(const PlanRow& row, std::uint64_t archive_size) {
  std::vector<std::string> problems;
  const EntryProblems& found = row.problems;
  if (found.unsafe_name) problems.emplace_back("unsafe name; skipped");
  if (found.past_end) {
    problems.push_back(
        line("past the end of the archive (%" PRIu64 " bytes); written empty", archive_size));
  } else if (found.cut_short) {
    problems.push_back(line("cut short (%" PRIu64 " of %" PRIu64 " bytes are in the archive)",
                            row.held, row.length));
  }
  // The difference's own warnings name the entry first; the row says the rest.
  const std::string named = row.entry_output + ": ";
  // With entry_output "pack+a", the message "pack+a: unsafe base name ..." becomes "unsafe base
  // name ...". A message that doesn't start with that prefix is kept whole.
  for (const Message& message : found.resolving.messages) {
    const std::string_view text = message.text;
    // emplace_back is needed here because a string_view converts to std::string only explicitly;
    // it also copies the text, so the result doesn't depend on the row's lifetime.
    problems.emplace_back(text.starts_with(named) ? text.substr(named.size()) : text);
  }
  // warn_planned_problems has no counterpart to this case. It can follow an unsafe base name in
  // the same row, when the raw body itself begins as a CRX image.
  if (found.not_an_image) problems.emplace_back("not an image after all; written raw");
  return problems;
}

std::string listed_too_large(std::uint64_t canvas_bytes) {
  return line("too large for a BMP file (%" PRIu64 " bytes of pixels); not written", canvas_bytes);
}

std::string listed_written_again() {
  return "written again; the earlier output is replaced";
}

// The view is turned into a std::string first because a string_view can't be joined to a literal
// with +.
std::string listed_through_link(std::string_view output) {
  return std::string(output) + " is reached through a symbolic link; not written";
}

std::string listed_base_missing(std::string_view base) {
  return "base missing: " + std::string(base) + "; not written";
}

std::string listed_crx_file_kept(std::string_view output) {
  return std::string(output) + " is a CRX file; not replaced by the picture";
}

std::string listed_too_short_for_headers() {
  return "not an image after all (too short for its headers); not written";
}

}  // namespace crx
