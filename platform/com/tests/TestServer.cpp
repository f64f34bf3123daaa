// A small in-process server for the COM tests: one class with properties, methods and
// by-reference results.
#include <stdexcept>

#include "platform/com/DispatchObject.h"
#include "platform/com/ServerModule.h"

namespace {

using platform::HRESULT;
using platform::MemberKind;
using platform::Variant;

// Serves the dispatch members the tests call. Each handler receives the call's arguments as
// Variants and writes any result through the pointer. The member table maps names and dispatch ids
// to these handlers.
class Calculator : public platform::DispatchObject<Calculator> {
 public:
  static std::span<const platform::Member<Calculator>> Members();

  HRESULT GetName(std::span<const Variant>, Variant* result) {
    *result = name_;
    return platform::S_OK;
  }
  // Stores the text form of any value that coerces to text, and returns the coercion error
  // otherwise.
  HRESULT PutName(std::span<const Variant> args, Variant*) { return args[0].Get(name_); }
  HRESULT GetTotal(std::span<const Variant>, Variant* result) {
    *result = total_;
    return platform::S_OK;
  }
  HRESULT Add(std::span<const Variant> args, Variant* result) {
    std::int32_t a = 0, b = 0;
    // GetArgs checks for exactly two arguments and coerces each to a 32-bit integer, so text such
    // as "40" is accepted.
    if (HRESULT hr = platform::GetArgs(args, a, b); platform::FAILED(hr)) return hr;
    total_ += a + b;
    *result = a + b;
    return platform::S_OK;
  }
  // Split(Text, First (out), Rest (out)) -> Boolean: whether Text held a blank.
  HRESULT Split(std::span<const Variant> args, Variant* result) {
    std::string text;
    if (HRESULT hr = args[0].Get(text); platform::FAILED(hr)) return hr;
    // For "event log reader" the first blank is at 5, so first is "event" and rest is "log
    // reader". Without a blank, substr to npos takes the whole text and rest is empty.
    auto blank = text.find(' ');
    std::string first = text.substr(0, blank);
    std::string rest = blank == std::string::npos ? "" : text.substr(blank + 1);
    // Each out argument must be a reference, or SetOut returns DISP_E_TYPEMISMATCH. When the third
    // argument fails, the second has already been written.
    if (HRESULT hr = args[1].SetOut(first); platform::FAILED(hr)) return hr;
    if (HRESULT hr = args[2].SetOut(rest); platform::FAILED(hr)) return hr;
    *result = blank != std::string::npos;
    return platform::S_OK;
  }
  // Join(Texts, [Separator = ","]) -> Text
  HRESULT Join(std::span<const Variant> args, Variant* result) {
    std::vector<std::string> texts;
    std::string separator = ",";
    if (HRESULT hr = args[0].Get(texts); platform::FAILED(hr)) return hr;
    // The separator is read only when a second argument was passed.
    if (args.size() > 1)
      if (HRESULT hr = args[1].Get(separator); platform::FAILED(hr)) return hr;
    std::string joined;
    // The separator goes before every text but the first: {"a", "b"} with " + " gives "a + b", and
    // an empty list gives "".
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? separator : "") + texts[i];
    *result = joined;
    return platform::S_OK;
  }
  HRESULT Echo(std::span<const Variant> args, Variant* result) {
    *result = args[0].Value();
    return platform::S_OK;
  }
  // The exception leaves the handler, and the tests expect the call for id 8 to report
  // DISP_E_EXCEPTION.
  HRESULT Throw(std::span<const Variant>, Variant*) { throw std::runtime_error("handler failed"); }
  // Version's setter refuses every put with CTL_E_SETNOTSUPPORTED, while its getter reuses
  // GetTotal.
  HRESULT SetReadOnly(std::span<const Variant>, Variant*) { return platform::CTL_E_SETNOTSUPPORTED; }

 private:
  std::string name_ = "calc";
  // Each object keeps its own total, and every Add increases it by that call's sum.
  std::int32_t total_ = 0;
};

// The getter and setter of one property share a name and id and differ in kind. The trailing
// numbers match the argument counts the tests see enforced. Add, listed with 2, fails with 1 or 3
// arguments. Join, listed with 2 and 1, succeeds with one or two.
std::span<const platform::Member<Calculator>> Calculator::Members() {
  // Static, so the returned span stays valid after the function returns.
  static const platform::Member<Calculator> members[] = {
      {"Name", 1, MemberKind::PropertyGet, &Calculator::GetName},
      {"Name", 1, MemberKind::PropertyPut, &Calculator::PutName, 1},
      {"Total", 2, MemberKind::PropertyGet, &Calculator::GetTotal},
      {"Add", 3, MemberKind::Method, &Calculator::Add, 2},
      {"Split", 4, MemberKind::Method, &Calculator::Split, 3},
      {"Join", 5, MemberKind::Method, &Calculator::Join, 2, 1},
      {"Echo", 6, MemberKind::Method, &Calculator::Echo, 1},
      {"Version", 7, MemberKind::PropertyGet, &Calculator::GetTotal},
      {"Version", 7, MemberKind::PropertyPut, &Calculator::SetReadOnly, 1},
      {"Throw", 8, MemberKind::Method, &Calculator::Throw},
  };
  return members;
}

// As an ActiveX control registers itself: the keys that make it a control.
const platform::RegistryText kControlKeys[] = {
    {"Control", "", ""},
    {"MiscStatus", "", "0"},
    {"MiscStatus\\1", "", "132497"},
};

// One class: its registration fields, the control keys as extras, and a factory that returns a new
// Calculator as IDispatch. ComTest reads these same strings back from the registry.
const platform::ServerClass kClasses[] = {
    {{.clsid = "{6A1D0C51-3E5F-4C61-9B0B-2B7A5E8C1D01}",
      .description = "VardelTest Calculator Class",
      .progId = "VardelTest.Calculator.1",
      .versionIndependentProgId = "VardelTest.Calculator",
      .typeLib = "{6A1D0C51-3E5F-4C61-9B0B-2B7A5E8C1DFF}",
      .typeLibName = "VardelTestLib",
      .extra = kControlKeys},
     [] { return static_cast<platform::IDispatch*>(new Calculator); }},
};

}  // namespace

VARDEL_SERVER_EXPORTS(kClasses)
