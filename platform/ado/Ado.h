// ADO-shaped data access over SQLite: the numbers, enums and values every caller shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::ado {

/// An error number as the programs' error object shows it: ADO's own errors by their
/// short number (3021), provider errors by their HRESULT (0x80040E21, read as negative).
using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;

// ADO's own errors.
inline constexpr HRESULT adErrInvalidArgument = 3001;
inline constexpr HRESULT adErrNoCurrentRecord = 3021;
inline constexpr HRESULT adErrFeatureNotAvailable = 3251;
inline constexpr HRESULT adErrItemNotFound = 3265;
inline constexpr HRESULT adErrDataConversion = 3421;
inline constexpr HRESULT adErrObjectClosed = 3704;
inline constexpr HRESULT adErrObjectOpen = 3705;
inline constexpr HRESULT adErrProviderNotFound = 3706;

// Provider errors (OLE DB).
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT DB_E_CANTCONVERTVALUE = static_cast<HRESULT>(0x80040E07u);
inline constexpr HRESULT DB_E_BADBOOKMARK = static_cast<HRESULT>(0x80040E0Eu);
inline constexpr HRESULT DB_E_ERRORSINCOMMAND = static_cast<HRESULT>(0x80040E14u);
inline constexpr HRESULT DB_E_ERRORSOCCURRED = static_cast<HRESULT>(0x80040E21u);
inline constexpr HRESULT DB_E_DELETEDROW = static_cast<HRESULT>(0x80040E23u);
inline constexpr HRESULT DB_E_NOTABLE = static_cast<HRESULT>(0x80040E37u);

// Jet's native error numbers, carried beside E_FAIL as Jet reports them.
inline constexpr std::int32_t JET_DUPLICATE_KEY = 3022;
inline constexpr std::int32_t JET_FILE_NOT_FOUND = 3024;
inline constexpr std::int32_t JET_FIELD_TOO_SMALL = 3163;
inline constexpr std::int32_t JET_CURRENTLY_LOCKED = 3218;
inline constexpr std::int32_t JET_UNRECOGNIZED_FORMAT = 3343;

/// One entry of a connection's Errors collection.
struct Error {
  HRESULT number = S_OK;
  std::string description;
  std::string source;
  std::int32_t nativeError = 0;
};

/// True for the failure of a database that another process holds locked beyond the
/// busy timeout: the caller may try again later.
bool IsLockedError(const Error& error);

enum CursorLocation : int { adUseServer = 2, adUseClient = 3 };
enum CursorType : int {
  adOpenUnspecified = -1,
  adOpenForwardOnly = 0,
  adOpenKeyset = 1,
  adOpenDynamic = 2,
  adOpenStatic = 3
};
enum LockType : int {
  adLockUnspecified = -1,
  adLockReadOnly = 1,
  adLockPessimistic = 2,
  adLockOptimistic = 3,
  adLockBatchOptimistic = 4
};
enum DataType : int {
  adEmpty = 0,
  adInteger = 3,
  adDouble = 5,
  adDate = 7,
  adBoolean = 11,
  adBigInt = 20,
  adVarChar = 200,
  adLongVarChar = 201
};

/// A field value: Null, a whole number, a floating number, text or a Boolean.
class Value {
 public:
  enum class Kind { Null, Integer, Double, Text, Boolean };

  Value() = default;
  Value(int v) : kind_(Kind::Integer), integer_(v) {}
  Value(long v) : kind_(Kind::Integer), integer_(v) {}
  Value(long long v) : kind_(Kind::Integer), integer_(v) {}
  Value(double v) : kind_(Kind::Double), double_(v) {}
  Value(bool v) : kind_(Kind::Boolean), integer_(v ? -1 : 0) {}
  Value(std::string v) : kind_(Kind::Text), text_(std::move(v)) {}
  Value(std::string_view v) : kind_(Kind::Text), text_(v) {}
  Value(const char* v) : kind_(Kind::Text), text_(v) {}

  static Value Null() { return Value(); }

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }

  /// The value as text: "" for Null, "True"/"False" for Booleans, decimal for numbers.
  std::string Text() const;
  /// The value as a whole number: Booleans give -1 and 0, text is parsed (0 when it is
  /// not a number), Null gives 0.
  std::int64_t Integer() const;
  double Double() const;
  /// Jet keeps True as -1: any value other than 0, Null and "False" reads as true.
  bool Boolean() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::Null;
  std::int64_t integer_ = 0;
  double double_ = 0;
  std::string text_;
};

}  // namespace platform::ado
