#include "scores/score_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "scores/score_store.h"
#include "scores/score_table.h"
#include "screen/console.h"
#include "terminal/stop_report.h"
#include "text/number_format.h"
#include "text/number_parse.h"

namespace kalvoren {
namespace {

constexpr std::string_view kFileNotFound = "File not found";
constexpr std::string_view kPathFileAccessError = "Path/File access error";
constexpr std::string_view kPermissionDenied = "Permission denied";
constexpr std::string_view kTooManyFiles = "Too many files";
constexpr std::string_view kDiskFull = "Disk full";
constexpr std::string_view kDeviceUnavailable = "Device unavailable";
constexpr std::string_view kDeviceIoError = "Device I/O error";

struct ErrorMessage {
  int error;
  std::string_view message;
};

// Every other error is kDeviceIoError.
constexpr ErrorMessage kErrorMessages[] = {
    {ENOENT, kFileNotFound},
    {EACCES, kPathFileAccessError},
    {EPERM, kPathFileAccessError},
    {EISDIR, kPathFileAccessError},
    {ENOTDIR, kPathFileAccessError},
    {EROFS, kPermissionDenied},
    {EBUSY, kPermissionDenied},
    {ETXTBSY, kPermissionDenied},
    {EAGAIN, kPermissionDenied},
    {EMFILE, kTooManyFiles},
    {ENFILE, kTooManyFiles},
    {ENOSPC, kDiskFull},
#ifdef EDQUOT  // not on Windows, whose quota error comes as ENOSPC
    {EDQUOT, kDiskFull},
#endif
    {ENXIO, kDeviceUnavailable},
    {ENODEV, kDeviceUnavailable},
};

// Each operation that can fail has its own place in the stop report.
constexpr StopPlace kPlaceOpen{0x2C4E, 0x0112};
constexpr StopPlace kPlaceRead{0x2C4E, 0x0138};
constexpr StopPlace kPlaceNameField{0x2C4E, 0x01A6};
constexpr StopPlace kPlaceScoreField{0x2C4E, 0x01D4};
constexpr StopPlace kPlaceScoreValue{0x2C4E, 0x0202};
constexpr StopPlace kPlaceSaveCheck{0x2C4E, 0x0316};
constexpr StopPlace kPlaceSaveCreate{0x2C4E, 0x0344};
constexpr StopPlace kPlaceSaveWrite{0x2C4E, 0x0372};
constexpr StopPlace kPlaceSaveSync{0x2C4E, 0x03A0};
constexpr StopPlace kPlaceSaveClose{0x2C4E, 0x03CE};
constexpr StopPlace kPlaceSaveRename{0x2C4E, 0x03FC};
constexpr StopPlace kPlaceSaveLock{0x2C4E, 0x042A};
constexpr StopPlace kPlaceFieldLength{0x2C4E, 0x0458};

struct StepPlace {
  StoreStep step;
  StopPlace place;
};

constexpr StepPlace kStepPlaces[] = {
    {StoreStep::Open, kPlaceOpen},
    {StoreStep::Read, kPlaceRead},
    {StoreStep::Check, kPlaceSaveCheck},
    {StoreStep::Lock, kPlaceSaveLock},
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
constexpr char kTab = '\t';
constexpr char kApostrophe = '\'';
constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kNul = '\0';
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBlankAndTab = " \t";
constexpr std::string_view kQuotedNameBytes = ",\r\n";

// 64 KiB: far more than any name or score needs. A field's bytes are those
// the reading rules give it: not the blanks skipped before it, not the quotes
// around a name, not the comma or line end behind it. A run of blanks has
// the same bound, so that no file of blanks is read to its end.
constexpr std::size_t kLongestField = 65536;

// Puts the file's next piece in its argument, empty at the file's end.
using PieceSource = std::function<StoreResult(std::string_view&)>;

// What the stop report of a failure says, and where.
struct StopReason {
  std::string_view message;
  StopPlace place;
};

std::string_view messageFor(int error) {
  for (const ErrorMessage& entry : kErrorMessages) {
    if (entry.error == error) {
      return entry.message;
    }
  }
  return kDeviceIoError;
}

StopReason reasonFor(const StoreResult& result) {
  StopPlace place = kPlaceSaveCheck;
  for (const StepPlace& entry : kStepPlaces) {
    if (entry.step == result.failedStep) {
      place = entry.place;
    }
  }
  return {messageFor(result.error), place};
}

[[noreturn]] void stopWith(const StopReason& reason) {
  fatalError(reason.message, reason.place);
}

// The stop report waits for a key, so a failed save ends before it: no
// other game's save waits for the lock meanwhile, and an end signal acts at
// once instead of being held back until the key. Nothing a save calls may
// stop on its own; each failure comes back here.
[[noreturn]] void stopForSave(TableSave& save, const StopReason& reason) {
  endSave(save);
  stopWith(reason);
}

// The file's bytes as a stream of fields, taken from `nextPiece` a piece at
// a time; a 1Ah byte ends the stream. No field and no run of blanks may be
// longer than kLongestField bytes, so reading takes and holds a bounded
// number of bytes however large the file is. The stream never stops the
// program: its first failure is kept for its caller, and from there on the
// stream has ended.
class FieldStream {
 public:
  explicit FieldStream(const PieceSource& nextPiece) : nextPiece_(nextPiece) {}

  std::string readName() {
    skipBlanks();
    if (atEnd()) {
      fail({kInputPastEnd, kPlaceNameField});
      return {};
    }
    if (peek() == kQuote) {
      takeMark();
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
      fail({kInputPastEnd, kPlaceScoreField});
      return 0.0f;
    }
    const std::string field = readScoreText();
    if (failure_) {
      return 0.0f;
    }
    const ParsedNumber number = parseNumber(field);
    if (!number.report.empty()) {
      fail({number.report, kPlaceScoreValue});
      return 0.0f;
    }
    if (std::fabs(number.value) >= kSingleOverflow) {
      fail({kOverflow, kPlaceScoreValue});
      return 0.0f;
    }
    return static_cast<float>(number.value);
  }

  // The bytes the fields took, separators included.
  std::string& consumed() {
    return consumed_;
  }

  [[nodiscard]] const std::optional<StopReason>& failure() const {
    return failure_;
  }

 private:
  void fail(const StopReason& reason) {
    if (!failure_) {
      failure_ = reason;
    }
  }

  [[nodiscard]] bool atEnd() {
    if (failure_) {
      return true;
    }
    while (position_ >= piece_.size()) {
      if (ended_) {
        return true;
      }
      if (StoreResult result = nextPiece_(piece_); !result.ok()) {
        fail(reasonFor(result));
        return true;
      }
      position_ = 0;
      const std::size_t endMark = piece_.find(kEndOfFile);
      if (piece_.empty() || endMark != std::string_view::npos) {
        piece_ = piece_.substr(0, endMark);
        ended_ = true;
      }
    }
    return false;
  }

  // Only after atEnd() has said there is a byte.
  [[nodiscard]] char peek() const {
    return piece_[position_];
  }

  // Takes a byte of the field, or of the run of blanks, being read.
  char advance() {
    const char byte = takeMark();
    if (++runBytes_ > kLongestField) {
      fail({kDeviceIoError, kPlaceFieldLength});
    }
    return byte;
  }

  // Takes a byte that opens or closes a field (a quote, a comma, a line
  // end), which no field's length counts.
  char takeMark() {
    const char byte = piece_[position_++];
    consumed_.push_back(byte);
    return byte;
  }

  // The blanks are a run of their own; the field behind them starts its
  // count afresh.
  void skipBlanks() {
    runBytes_ = 0;
    while (!atEnd() && peek() == kBlank) {
      advance();
    }
    runBytes_ = 0;
  }

  // A comma, or a CR with one LF directly behind it; any other byte begins
  // the next field.
  void consumeSeparator() {
    if (atEnd()) {
      return;
    }
    if (peek() == kComma) {
      takeMark();
    } else if (peek() == kCarriageReturn) {
      consumeLineEnd();
    }
  }

  void consumeLineEnd() {
    takeMark();
    if (!atEnd() && peek() == kLineFeed) {
      takeMark();
    }
  }

  std::string readUpToQuote() {
    std::string text;
    while (!atEnd() && peek() != kQuote) {
      const char byte = advance();
      if (byte != kNul) {
        text.push_back(byte);
      }
    }
    if (!atEnd()) {
      takeMark();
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
        takeMark();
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
    const char byte = advance();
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
    const std::size_t start = field.find_first_not_of(kBlankAndTab);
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
        takeMark();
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

  const PieceSource& nextPiece_;
  std::string_view piece_;
  std::size_t position_ = 0;
  bool ended_ = false;
  std::size_t runBytes_ = 0;  // of the field or run of blanks being read
  std::string consumed_;
  std::optional<StopReason> failure_;
};

HighScoreTable readFields(FieldStream& fields) {
  HighScoreTable table;
  for (ScoreEntry& entry : table) {
    entry.name = fields.readName();
    entry.score = fields.readScore();
  }
  return table;
}

// Names the plain form would end early or trim are written quoted.
bool needsQuotes(std::string_view name) {
  return name.find_first_of(kQuotedNameBytes) != std::string_view::npos ||
         (!name.empty() && (name.front() == kBlank || name.front() == kTab ||
                            name.front() == kQuote || name.back() == kBlank));
}

// Reads the table in the file at `path`, in pieces up to its twentieth
// field, into `table`; the bytes those fields took, and the file's size, go
// to `file`. A failure is returned with both left as they were.
std::optional<StopReason> readTableFile(const std::string& path,
                                        HighScoreTable& table,
                                        ScoreFile& file) {
  FileReader reader;
  if (StoreResult result = openRegularFile(path, reader); !result.ok()) {
    return reasonFor(result);
  }
  std::string piece;
  const PieceSource nextPiece = [&](std::string_view& next) {
    StoreResult result = readPiece(reader, piece);
    next = piece;
    return result;
  };
  FieldStream fields(nextPiece);
  HighScoreTable read = readFields(fields);
  if (fields.failure()) {
    return fields.failure();
  }
  table = std::move(read);
  file.lastSeenBytes = std::move(fields.consumed());
  file.lastSeenSize = reader.size;
  return std::nullopt;
}

// Sets `unchanged` to whether the table at `path` begins with the bytes this
// game last read or wrote and is as long as that file was.
StoreResult compareWithLastSeen(const std::string& path, const ScoreFile& file,
                                bool& unchanged) {
  unchanged = false;
  FileReader reader;
  if (StoreResult result = openRegularFile(path, reader); !result.ok()) {
    return result;
  }
  if (reader.size != file.lastSeenSize) {
    return {};
  }
  std::string_view expected = file.lastSeenBytes;
  std::string piece;
  while (!expected.empty()) {
    if (StoreResult result = readPiece(reader, piece); !result.ok()) {
      return result;
    }
    const std::size_t length = std::min(piece.size(), expected.size());
    if (piece.empty() ||
        expected.substr(0, length) != piece.substr(0, length)) {
      return {};
    }
    expected.remove_prefix(length);
  }
  unchanged = true;
  return {};
}

}  // namespace

HighScoreTable parseScoreFile(std::string_view bytes) {
  const PieceSource nextPiece = [&](std::string_view& next) {
    next = bytes;
    bytes = {};
    return StoreResult{};
  };
  FieldStream fields(nextPiece);
  HighScoreTable table = readFields(fields);
  if (fields.failure()) {
    stopWith(*fields.failure());
  }
  return table;
}

std::string formatScoreFile(const HighScoreTable& table) {
  std::string bytes;
  for (const ScoreEntry& entry : table) {
    // A quoted field cannot hold a quote: there an apostrophe stands for it.
    if (needsQuotes(entry.name)) {
      std::string name = entry.name;
      std::replace(name.begin(), name.end(), kQuote, kApostrophe);
      bytes += kQuote + name + kQuote;
    } else {
      bytes += entry.name;
    }
    bytes += kLineEnd;
    bytes += formatNumber(entry.score);
    bytes += kBlank;
    bytes += kLineEnd;
  }
  return bytes;
}

void stopForStoreFailure(const StoreResult& result) {
  stopWith(reasonFor(result));
}

void loadScores(HighScoreTable& table, ScoreFile& file) {
  if (std::optional<StopReason> failure =
          readTableFile(file.path, table, file)) {
    stopWith(*failure);
  }
}

void saveWin(HighScoreTable& table, ScoreFile& file, const ScoreEntry& win) {
  TableSave save;
  if (StoreResult result = beginSave(file.path, save); !result.ok()) {
    stopForSave(save, reasonFor(result));
  }
  // Under the lock: a table another game saved, or one changed by hand,
  // takes the place of the one this game knows, and the win must still
  // qualify there.
  bool unchanged = false;
  if (StoreResult result =
          compareWithLastSeen(saveTarget(save), file, unchanged);
      !result.ok()) {
    stopForSave(save, reasonFor(result));
  }
  if (!unchanged) {
    if (std::optional<StopReason> failure =
            readTableFile(saveTarget(save), table, file)) {
      stopForSave(save, *failure);
    }
    sortTable(table);
  }
  enterWin(table, win);
  std::string bytes = formatScoreFile(table);
  if (StoreResult result = finishSave(save, bytes); !result.ok()) {
    stopForSave(save, reasonFor(result));
  }
  file.lastSeenSize = bytes.size();
  file.lastSeenBytes = std::move(bytes);
}

}  // namespace kalvoren
