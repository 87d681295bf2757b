#include "scores/score_file.h"

#include <cerrno>
#include <cmath>
#include <string>

#include "console/console.h"
#include "console/number_format.h"
#include "console/number_parse.h"
#include "scores/score_store.h"

namespace kalvoren {
namespace {

constexpr std::string_view kInputPastEnd = "Input past end of file";
constexpr std::string_view kDeviceIoError = "Device I/O error";

struct ErrorMessage {
  int error;
  std::string_view message;
};

constexpr ErrorMessage kErrorMessages[] = {
    {ENOENT, "File not found"},
    {EACCES, "Path/File access error"},
    {EPERM, "Path/File access error"},
    {EISDIR, "Path/File access error"},
    {ENOTDIR, "Path/File access error"},
    {EROFS, "Permission denied"},
    {EBUSY, "Permission denied"},
    {ETXTBSY, "Permission denied"},
    {EAGAIN, "Permission denied"},
    {EMFILE, "Too many files"},
    {ENFILE, "Too many files"},
    {ENOSPC, "Disk full"},
    {EDQUOT, "Disk full"},
    {ENXIO, "Device unavailable"},
    {ENODEV, "Device unavailable"},
};

// Each operation that can fail has its own place in the stop report.
constexpr StopPlace kPlaceLoadOpen{0x2C4E, 0x0112};
constexpr StopPlace kPlaceLoadRead{0x2C4E, 0x0138};
constexpr StopPlace kPlaceNameField{0x2C4E, 0x01A6};
constexpr StopPlace kPlaceScoreField{0x2C4E, 0x01D4};
constexpr StopPlace kPlaceScoreValue{0x2C4E, 0x0202};
constexpr StopPlace kPlaceSaveCheck{0x2C4E, 0x0316};
constexpr StopPlace kPlaceSaveCreate{0x2C4E, 0x0344};
constexpr StopPlace kPlaceSaveWrite{0x2C4E, 0x0372};
constexpr StopPlace kPlaceSaveSync{0x2C4E, 0x03A0};
constexpr StopPlace kPlaceSaveClose{0x2C4E, 0x03CE};
constexpr StopPlace kPlaceSaveRename{0x2C4E, 0x03FC};

struct StepPlace {
  StoreStep step;
  StopPlace place;
};

constexpr StepPlace kStepPlaces[] = {
    {StoreStep::Open, kPlaceLoadOpen},
    {StoreStep::Read, kPlaceLoadRead},
    {StoreStep::Check, kPlaceSaveCheck},
    {StoreStep::Create, kPlaceSaveCreate},
    {StoreStep::Write, kPlaceSaveWrite},
    {StoreStep::Sync, kPlaceSaveSync},
    {StoreStep::Close, kPlaceSaveClose},
    {StoreStep::Rename, kPlaceSaveRename},
};

// Half a unit of the last place above the largest single rounds to infinity.
constexpr double kSingleOverflow = 0x1.ffffffp+127;

constexpr char kEndOfFile = '\x1a';
constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kNul = '\0';
constexpr std::string_view kQuotedNameBytes = ",\r\n";

std::string_view messageFor(int error) {
  for (const ErrorMessage& entry : kErrorMessages) {
    if (entry.error == error) {
      return entry.message;
    }
  }
  return kDeviceIoError;
}

[[noreturn]] void stopFor(const StoreResult& result) {
  StopPlace place = kPlaceSaveCheck;
  for (const StepPlace& entry : kStepPlaces) {
    if (entry.step == result.failedStep) {
      place = entry.place;
    }
  }
  fatalError(messageFor(result.error), place);
}

// The file's bytes as a stream of fields; a 1Ah byte ends the stream.
class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes)
      : bytes_(bytes.substr(0, bytes.find(kEndOfFile))) {}

  std::string readName() {
    skipBlanks();
    if (atEnd()) {
      fatalError(kInputPastEnd, kPlaceNameField);
    }
    if (peek() == kQuote) {
      ++position_;
      std::string name = readUpToQuote();
      skipBlanks();
      consumeSeparator();
      return name;
    }
    return trimmedName(readPlainName());
  }

  float readScore() {
    skipBlanks();
    if (atEnd()) {
      fatalError(kInputPastEnd, kPlaceScoreField);
    }
    const std::string field = readScoreText();
    const ParsedNumber number = parseNumber(field);
    if (!number.report.empty()) {
      fatalError(number.report, kPlaceScoreValue);
    }
    if (std::fabs(number.value) >= kSingleOverflow) {
      fatalError(kOverflow, kPlaceScoreValue);
    }
    return static_cast<float>(number.value);
  }

 private:
  [[nodiscard]] bool atEnd() const {
    return position_ >= bytes_.size();
  }

  [[nodiscard]] char peek() const {
    return bytes_[position_];
  }

  void skipBlanks() {
    while (!atEnd() && peek() == kBlank) {
      ++position_;
    }
  }

  // A comma, or a CR with one LF directly behind it; any other byte begins
  // the next field.
  void consumeSeparator() {
    if (atEnd()) {
      return;
    }
    if (peek() == kComma) {
      ++position_;
    } else if (peek() == kCarriageReturn) {
      consumeLineEnd();
    }
  }

  void consumeLineEnd() {
    ++position_;
    if (!atEnd() && peek() == kLineFeed) {
      ++position_;
    }
  }

  std::string readUpToQuote() {
    std::string text;
    while (!atEnd() && peek() != kQuote) {
      if (peek() != kNul) {
        text.push_back(peek());
      }
      ++position_;
    }
    if (!atEnd()) {
      ++position_;
    }
    return text;
  }

  // LF bytes are left out and do not end the field; neither does a CR
  // directly behind them.
  std::string readPlainName() {
    std::string field;
    bool afterLineFeed = false;
    while (!atEnd()) {
      const char byte = peek();
      if (byte == kComma) {
        ++position_;
        break;
      }
      if (byte == kCarriageReturn && !afterLineFeed) {
        consumeLineEnd();
        break;
      }
      takeFieldByte(field, afterLineFeed, false);
    }
    return field;
  }

  // One byte that does not end its field: NUL is left out, and so is a CR
  // directly behind LFs; the LFs stay only where `keepLineFeeds` says.
  void takeFieldByte(std::string& field, bool& afterLineFeed,
                     bool keepLineFeeds) {
    const char byte = bytes_[position_++];
    if (byte == kLineFeed) {
      afterLineFeed = true;
      if (keepLineFeeds) {
        field.push_back(byte);
      }
    } else if (byte == kCarriageReturn) {
      afterLineFeed = false;
    } else if (byte != kNul) {
      afterLineFeed = false;
      field.push_back(byte);
    }
  }

  static std::string trimmedName(std::string_view field) {
    const std::size_t start = field.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
      return {};
    }
    field.remove_prefix(start);
    if (field.front() == kQuote) {
      field.remove_prefix(1);
      return std::string(field.substr(0, field.find(kQuote)));
    }
    return std::string(field.substr(0, field.find_last_not_of(kBlank) + 1));
  }

  // LF bytes stay in the field; a CR directly behind them is left out.
  std::string readScoreText() {
    std::string field;
    bool afterLineFeed = false;
    while (!atEnd()) {
      const char byte = peek();
      if (byte == kComma) {
        ++position_;
        return field;
      }
      if (byte == kCarriageReturn && !afterLineFeed) {
        consumeLineEnd();
        return field;
      }
      if (byte == kBlank) {
        skipBlanks();
        consumeSeparator();
        return field;
      }
      takeFieldByte(field, afterLineFeed, true);
    }
    return field;
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
};

}  // namespace

HighScoreTable parseScoreFile(std::string_view bytes) {
  FieldReader reader(bytes);
  HighScoreTable table;
  for (ScoreEntry& entry : table) {
    entry.name = reader.readName();
    entry.score = reader.readScore();
  }
  return table;
}

std::string formatScoreFile(const HighScoreTable& table) {
  std::string bytes;
  for (const ScoreEntry& entry : table) {
    // The reader takes a name with a comma whole only in its quoted form.
    // A CR or LF can only come from a quoted name in a hand-written file;
    // quoting it too keeps the next start from reading the fields shifted.
    if (entry.name.find_first_of(kQuotedNameBytes) != std::string::npos) {
      bytes += kQuote + entry.name + kQuote;
    } else {
      bytes += entry.name;
    }
    bytes += "\r\n";
    bytes += formatNumber(entry.score);
    bytes += " \r\n";
  }
  return bytes;
}

void loadScores(HighScoreTable& table, const std::string& path) {
  const FileContents contents = readWholeFile(path);
  if (!contents.result.ok()) {
    stopFor(contents.result);
  }
  table = parseScoreFile(contents.bytes);
}

void saveScores(const HighScoreTable& table, const std::string& path) {
  const StoreResult result = replaceFile(path, formatScoreFile(table));
  if (!result.ok()) {
    stopFor(result);
  }
}

void stopForStoreFailure(const StoreResult& result) {
  stopFor(result);
}

}  // namespace kalvoren
