/*
 * Loads what the guests left on disk and gives the tests parsed access to it. `SetUp` first makes
 * sure that each guest directory is finished or skips the test; `Run` then loads a run by name
 * once and keeps it for the rest of the process. The parsing and matching functions work on the
 * text lines of such a loaded run, while `FrameFiles` and `ReadPpm` go back to its directory for
 * the images. Missing files turn into empty values, an empty optional or an error text, so that
 * the calling test reports them.
 */
#include "GuestRuns.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace vivid {
namespace {

// The output folders of the guests, separated by colons.
std::vector<std::filesystem::path> GuestDirs()
{
  std::vector<std::filesystem::path> dirs;
  const std::string all = VIVID_GUEST_DIRS;
  std::size_t start = 0;
  // `<=` lets the piece after the last colon through: for "a:b" the second piece ends at 3,
  // `start` becomes 4 and the loop stops. An empty piece becomes an empty path.
  while (start <= all.size()) {
    std::size_t end = all.find(':', start);
    if (end == std::string::npos) {
      end = all.size();
    }
    dirs.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

// An empty optional means the file could not be opened; an empty file gives an empty string
// instead.
std::optional<std::string> ReadText(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trimmed(std::string text)
{
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

GuestRun LoadRun(const std::string& name)
{
  GuestRun run;
  run.name = name;
  // The first guest that holds the run wins. If none does, `dir` stays at the last guest's path,
  // the reads below give empty text, and `Run` reports the empty status.
  for (const std::filesystem::path& guest : GuestDirs()) {
    run.dir = guest / "share" / "runs" / name;
    if (std::filesystem::exists(run.dir)) {
      break;
    }
  }
  run.status = Trimmed(ReadText(run.dir / "status").value_or(""));
  run.out = ReadText(run.dir / "stdout.txt").value_or("");
  std::size_t start = 0;
  bool in_summary = false;
  // With `<`, a newline at the very end adds no empty last line, while blank lines in between are
  // kept.
  while (start < run.out.size()) {
    std::size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    const std::string line = run.out.substr(start, end - start);
    // The capture summary closes the run: its lines are kept apart.
    if (line.rfind("Capture summary : ", 0) == 0) in_summary = true;
    (in_summary ? run.summary : run.lines).push_back(line);
    start = end + 1;
  }
  return run;
}

// A block line holding "%d" stands for any signed decimal at that place (for
// values vivid changes on its own, such as an automatic gain).
std::optional<std::regex> LinePattern(const std::string& line)
{
  if (line.find("%d") == std::string::npos) {
    return std::nullopt;
  }
  // The line's own punctuation is escaped first, so it matches literally; "%d" has no special
  // character and survives this. "gain (%d)" becomes "gain \(-?[0-9]+\)".
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  std::string pattern = std::regex_replace(line, special, "\\$&");
  std::size_t at = 0;
  while ((at = pattern.find("%d", at)) != std::string::npos) {
    pattern.replace(at, 2, "-?[0-9]+");
    // The inserted text is 8 characters long; the search resumes behind it.
    at += 8;
  }
  return std::regex(pattern);
}

}  // namespace

void GuestTest::SetUp()
{
  for (const std::filesystem::path& guest : GuestDirs()) {
    // Looked for before the "done" marker, so a guest that gives a reason leads to a skip even if
    // it never finished.
    if (auto reason = ReadText(guest / "skip_reason")) {
      GTEST_SKIP() << "no vivid guest on this machine: " << Trimmed(*reason);
    }
    if (!std::filesystem::exists(guest / "share" / "done")) {
      FAIL() << "a vivid guest did not finish its runs (see the vivid.guest_runs_* tests and " << guest.string()
             << "/console.log)";
    }
  }
}

const GuestRun& GuestTest::Run(const std::string& name)
{
  // Shared by all tests of the process. Map nodes do not move, so returned references stay valid
  // while further runs are added.
  static std::map<std::string, GuestRun> runs;
  auto found = runs.find(name);
  if (found == runs.end()) {
    found = runs.emplace(name, LoadRun(name)).first;
  }
  // Checked on cached runs too, so every test that asks for a missing run fails, not just the
  // first. The failure is not fatal: the caller goes on with an empty run.
  EXPECT_FALSE(found->second.status.empty()) << "the guest made no run " << name;
  return found->second;
}

std::size_t FindLine(const GuestRun& run, std::string_view line, std::size_t from)
{
  for (std::size_t i = from; i < run.lines.size(); ++i) {
    if (run.lines[i] == line) {
      return i;
    }
  }
  return std::string::npos;
}

::testing::AssertionResult HasBlock(const GuestRun& run, const std::vector<std::string>& block)
{
  if (block.empty()) {
    return ::testing::AssertionSuccess();
  }
  // Built once per block line, since `matches` is called for many starting points; lines without
  // "%d" are compared as plain text.
  std::vector<std::optional<std::regex>> patterns;
  patterns.reserve(block.size());
  for (const std::string& line : block) {
    patterns.push_back(LinePattern(line));
  }
  const auto matches = [&](std::size_t at, std::size_t k) {
    return patterns[k] ? std::regex_match(run.lines[at], *patterns[k]) : run.lines[at] == block[k];
  };
  std::size_t best_at = std::string::npos;
  std::size_t best_len = 0;
  for (std::size_t at = 0; at < run.lines.size(); ++at) {
    if (!matches(at, 0)) {
      continue;
    }
    std::size_t len = 0;
    while (len < block.size() && at + len < run.lines.size() && matches(at + len, len)) {
      ++len;
    }
    if (len == block.size()) {
      return ::testing::AssertionSuccess();
    }
    // Keeps the longest partial match for the message, the earliest one on a tie. A full match has
    // already returned, so `best_len` stays a valid index into `block`.
    if (len > best_len) {
      best_len = len;
      best_at = at;
    }
  }
  auto failure = ::testing::AssertionFailure();
  failure << "run " << run.name << ": ";
  if (best_at == std::string::npos) {
    failure << "no line\n  \"" << block[0] << "\"";
  } else {
    const std::size_t got = best_at + best_len;
    failure << "after line " << best_at + 1 << " the block goes on with\n  \"" << block[best_len]
            << "\"\nbut the output has\n  \""
            << (got < run.lines.size() ? run.lines[got] : std::string("<end of output>")) << "\"";
  }
  return failure;
}

std::vector<std::string> DiagnosticLines(const GuestRun& run)
{
  static const std::regex diagnostic(
      R"((^\w+\(\)( VIDIOC_\w+)? (warning|error) : .*)|(^An unsupported .*)|(^Cannot reset cropping settings\. $))");
  std::vector<std::string> found;
  for (const std::string& line : run.lines) {
    if (std::regex_search(line, diagnostic)) {
      found.push_back(line);
    }
  }
  return found;
}

::testing::AssertionResult EndsWithLine(const GuestRun& run, std::string_view line)
{
  if (run.lines.empty()) {
    return ::testing::AssertionFailure() << "run " << run.name << " printed nothing";
  }
  // Summary lines are not in `lines`, so this is the last line before any capture summary.
  if (run.lines.back() != line) {
    return ::testing::AssertionFailure() << "run " << run.name << " ends with\n  \"" << run.lines.back()
                                         << "\"\nnot\n  \"" << line << "\"";
  }
  return ::testing::AssertionSuccess();
}

std::optional<FormatUsed> ParseFormatUsed(const GuestRun& run)
{
  static const std::regex used(
      R"(^Video data format used : (\d+), [^,]+, image width : (\d+), image height : (\d+), FOURCC identifier : \d+, FOURCC code : (.{4}), bytes per line : (\d+), image size : (\d+) bytes)");
  static const std::regex plane(R"(plane (\d+) : (\d+) bytes per line, (\d+) bytes)");
  const auto number = [](const std::ssub_match& m) { return static_cast<unsigned>(std::stoul(m)); };
  for (const std::string& line : run.lines) {
    std::smatch m;
    if (std::regex_search(line, m, used)) {
      FormatUsed format;
      format.type = number(m[1]);
      format.width = number(m[2]);
      format.height = number(m[3]);
      format.fourcc = m[4];
      format.bytesperline = number(m[5]);
      format.sizeimage = number(m[6]);
      // Collects the per-plane figures from the same line in printed order; `planes` stays empty
      // if it has none.
      for (auto it = std::sregex_iterator(line.begin(), line.end(), plane); it != std::sregex_iterator(); ++it) {
        format.planes.push_back({number((*it)[2]), number((*it)[3])});
      }
      return format;
    }
  }
  return std::nullopt;
}

Ppm ReadPpm(const std::filesystem::path& path)
{
  Ppm ppm;
  const std::optional<std::string> data = ReadText(path);
  if (!data) {
    ppm.error = "cannot read " + path.string();
    return ppm;
  }
  static const std::regex header(R"(^P6\n([1-9]\d*) ([1-9]\d*) 255\n)");
  // The header is searched in the first 64 bytes only, which keeps the regex off the pixel data.
  const std::string head = data->substr(0, 64);
  std::smatch m;
  if (!std::regex_search(head, m, header)) {
    ppm.error = "no P6 header of the form \"P6\\n<width> <height> 255\\n\"";
    return ppm;
  }
  ppm.header = m[0];
  ppm.width = std::stoi(m[1]);
  ppm.height = std::stoi(m[2]);
  const std::size_t raster = static_cast<std::size_t>(ppm.width) * static_cast<std::size_t>(ppm.height) * 3;
  // The size must match exactly, so callers may index `rgb` up to width * height * 3. At 320x240
  // that is 15 header bytes plus 230400, or 230415.
  if (data->size() != ppm.header.size() + raster) {
    ppm.error = "file of " + std::to_string(data->size()) + " bytes, header and raster need " +
                std::to_string(ppm.header.size() + raster);
    return ppm;
  }
  ppm.rgb.assign(data->begin() + static_cast<std::ptrdiff_t>(ppm.header.size()), data->end());
  return ppm;
}

std::vector<std::filesystem::path> FrameFiles(const GuestRun& run)
{
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With `ec`, a directory that cannot be opened gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(run.dir, ec)) {
    if (entry.path().extension() == ".ppm") {
      files.push_back(entry.path());
    }
  }
  // Directory order is unspecified; zero-padded names sort in frame order, so callers can use the
  // index as the frame number.
  std::sort(files.begin(), files.end());
  return files;
}

// Returns the text after "title : " on the first summary line with that title. A missing title and
// an empty value both give "".
std::string SummaryLine(const GuestRun& run, std::string_view title)
{
  const std::string prefix = std::string(title) + " : ";
  for (const std::string& line : run.summary) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return "";
}

}  // namespace vivid
