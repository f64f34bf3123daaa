/*
 * Exercises the in-process server machinery end to end: the registration tool's keys and exit
 * codes, creating objects by ProgID or CLSID, dispatch calls by name and by id, and unloading the
 * server library. Each test first registers the library at TEST_SERVER_PATH through the tool and
 * ends by calling CoFreeUnusedLibraries. Most checks compare against the Calculator class that
 * TestServer.cpp serves. site_ supplies a root folder for paths that must not exist.
 */
#include "platform/com/Com.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/com/ComObject.h"
#include "platform/com/ServerModule.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

constexpr const char* kClsid = "{6A1D0C51-3E5F-4C61-9B0B-2B7A5E8C1D01}";

// Runs the tool through the shell with its output discarded. Returns its exit code, or -1 when it
// did not exit normally, for example when a signal killed it.
int RegSvr(const std::string& arguments) {
  std::string command = std::string(REGSVR_PATH) + " " + arguments + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads a value's text under HKEY_CLASSES_ROOT. The default empty value name reads the key's
// default value, which holds the descriptions, paths and ProgIDs checked here.
std::string Hkcr(const std::string& key, const std::string& value = "") {
  return RegGetText("", HKEY_CLASSES_ROOT, key, value);
}

class ComTest : public ::testing::Test {
 protected:
  // A failed registration stops the test before any check runs, since every check assumes the
  // class keys exist; 0 is the tool's success exit code.
  void SetUp() override { ASSERT_EQ(RegSvr("/s " + std::string(TEST_SERVER_PATH)), 0); }
  // The test body's local ComObjects are already destroyed when TearDown runs, so the runtime can
  // release the server library here.
  void TearDown() override { CoFreeUnusedLibraries(); }
  testing_support::TempSite site_{"HOMEPC"};
};

TEST_F(ComTest, RegistrationWritesTheClassKeys) {
  std::string classKey = std::string("CLSID\\") + kClsid;
  // The class key's default value is the description from the server's class table, and
  // InprocServer32 must hold the library's absolute path.
  EXPECT_EQ(Hkcr(classKey), "VardelTest Calculator Class");
  EXPECT_EQ(fs::path(Hkcr(classKey + "\\InprocServer32")), fs::absolute(TEST_SERVER_PATH));
  EXPECT_EQ(Hkcr(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Hkcr(classKey + "\\ProgID"), "VardelTest.Calculator.1");
  EXPECT_EQ(Hkcr(classKey + "\\VersionIndependentProgID"), "VardelTest.Calculator");
  EXPECT_EQ(Hkcr(classKey + "\\TypeLib"), "{6A1D0C51-3E5F-4C61-9B0B-2B7A5E8C1DFF}");
  EXPECT_EQ(Hkcr("VardelTest.Calculator\\CurVer"), "VardelTest.Calculator.1");
  EXPECT_EQ(Hkcr("VardelTest.Calculator.1\\CLSID"), kClsid);
  EXPECT_EQ(Hkcr("TypeLib\\{6A1D0C51-3E5F-4C61-9B0B-2B7A5E8C1DFF}\\1.0"), "VardelTestLib");
  // MiscStatus\1 comes from the control keys that the server class lists as extras.
  EXPECT_EQ(Hkcr(classKey + "\\MiscStatus\\1"), "132497");
  // Programmable has no value to read, so only its existence is checked by opening it.
  HKEY programmable = 0;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, classKey + "\\Programmable", 0, KEY_READ, &programmable), ERROR_SUCCESS);
  RegCloseKey(programmable);

  // Registering again first clears what lay below the class key.
  ASSERT_EQ(RegSetText("", HKEY_CLASSES_ROOT, classKey + "\\Stale", "", "left over"), ERROR_SUCCESS);
  // This run omits /s; its output is discarded anyway, and the Stale subkey must be gone
  // afterwards.
  ASSERT_EQ(RegSvr(TEST_SERVER_PATH), 0);
  HKEY stale = 0;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, classKey + "\\Stale", 0, KEY_READ, &stale), ERROR_FILE_NOT_FOUND);

  // After unregistering, the class key, both ProgIDs and the type library key must all be removed.
  ASSERT_EQ(RegSvr("/u /s " + std::string(TEST_SERVER_PATH)), 0);
  for (std::string key : {classKey, std::string("VardelTest.Calculator"), std::string("VardelTest.Calculator.1"),
                          std::string("TypeLib\\{6A1D0C51-3E5F-4C61-9B0B-2B7A5E8C1DFF}")}) {
    HKEY handle = 0;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &handle), ERROR_FILE_NOT_FOUND) << key;
  }
  // The shared CLSID parent must survive; only the class's own subkey is deleted.
  HKEY root = 0;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &root), ERROR_SUCCESS);
  RegCloseKey(root);
  // Unregistering what is not registered is no failure.
  EXPECT_EQ(RegSvr("/u /s " + std::string(TEST_SERVER_PATH)), 0);
}

TEST_F(ComTest, RegSvrReportsFailuresByExitCode) {
  // An empty argument list leaves no library to name, and /x is an unknown option; both exit with
  // 1. A library that cannot be loaded exits with 3.
  EXPECT_EQ(RegSvr(""), 1);
  EXPECT_EQ(RegSvr("/x " + std::string(TEST_SERVER_PATH)), 1);
  EXPECT_EQ(RegSvr((site_.root() / "missing.so").string()), 3);
  EXPECT_EQ(RegSvr("libc.so.6"), 3);  // a bare name is taken as relative, not searched for
}

TEST_F(ComTest, CreatesByProgIdWithoutRegardToCaseAndByClsid) {
  // ProgIDs match regardless of case, with or without the version suffix. CLSIDs are accepted in
  // either case, and surrounding blanks are ignored.
  for (const char* name : {"VardelTest.Calculator", "VARDELTEST.calculator", "vardeltest.calculator.1", kClsid,
                           "{6a1d0c51-3e5f-4c61-9b0b-2b7a5e8c1d01}", " VardelTest.Calculator "}) {
    ComPtr<IDispatch> object;
    EXPECT_EQ(CreateObject(name, &object), S_OK) << name;
    EXPECT_TRUE(object) << name;
  }
  CLSID clsid;
  // StringFromCLSID writes the braced upper-case form, so the round trip gives back kClsid
  // exactly.
  ASSERT_EQ(CLSIDFromProgID("vardeltest.calculator", &clsid), S_OK);
  EXPECT_EQ(StringFromCLSID(clsid), kClsid);

  // An unknown ProgID, an empty name and a truncated CLSID are bad class strings. A well-formed
  // CLSID that is not registered yields REGDB_E_CLASSNOTREG instead.
  struct Failure {
    const char* name;
    HRESULT hr;
  } failures[] = {
      {"VardelTest.Nothing", CO_E_CLASSSTRING},
      {"", CO_E_CLASSSTRING},
      {"{6A1D0C51-3E5F-4C61-9B0B}", CO_E_CLASSSTRING},
      {"{00000000-0000-0000-0000-000000000001}", REGDB_E_CLASSNOTREG},
  };
  for (const Failure& f : failures) {
    ComPtr<IDispatch> object;
    EXPECT_EQ(CreateObject(f.name, &object), f.hr) << f.name;
    // The output pointer stays empty on every failure.
    EXPECT_FALSE(object);
  }

  // A class whose library is gone, and a library that does not serve the class.
  const std::string other = "{00000000-0000-0000-0000-0000000000AB}";
  // A class registered against a library that does not exist reports the Win32 module-not-found
  // error as an HRESULT.
  ASSERT_EQ(RegSetText("", HKEY_CLASSES_ROOT, "CLSID\\" + other + "\\InprocServer32", "",
                       (site_.root() / "gone.so").string()),
            ERROR_SUCCESS);
  ComPtr<IDispatch> object;
  EXPECT_EQ(CreateObject(other, &object), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  // Pointing the same class at the real test server loads it, but that server only serves kClsid,
  // so it answers CLASS_E_CLASSNOTAVAILABLE.
  ASSERT_EQ(RegSetText("", HKEY_CLASSES_ROOT, "CLSID\\" + other + "\\InprocServer32", "", TEST_SERVER_PATH),
            ERROR_SUCCESS);
  EXPECT_EQ(CreateObject(other, &object), CLASS_E_CLASSNOTAVAILABLE);

  ASSERT_EQ(RegSvr("/u /s " + std::string(TEST_SERVER_PATH)), 0);
  // Once unregistered, the ProgID no longer resolves, while the CLSID form still parses and is
  // then not found.
  EXPECT_EQ(CreateObject("VardelTest.Calculator", &object), CO_E_CLASSSTRING);
  EXPECT_EQ(CreateObject(kClsid, &object), REGDB_E_CLASSNOTREG);
}

TEST_F(ComTest, InvokesByNameAndByDispid) {
  ComObject calc;
  ASSERT_EQ(calc.Create("VardelTest.Calculator"), S_OK);

  Variant result;
  // Names resolve regardless of case. The text "40" is coerced to a 32-bit integer, so Add returns
  // 2 + 40 = 42, and the total becomes 42.
  EXPECT_EQ(calc.Call("add", {2, "40"}, &result), S_OK);
  EXPECT_EQ(result, Variant(42));
  // Dispatch id 3 is Add, and it accepts METHOD and PROPERTYGET combined; 1 + 1 = 2 raises the
  // total to 44.
  EXPECT_EQ(calc.Invoke(3, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {1, 1}, &result), S_OK);
  EXPECT_EQ(result, Variant(2));
  EXPECT_EQ(calc.Get("TOTAL", &result), S_OK);
  EXPECT_EQ(result, Variant(44));

  EXPECT_EQ(calc.Put("Name", "renamed"), S_OK);
  EXPECT_EQ(calc.Get("name", &result), S_OK);
  EXPECT_EQ(result, Variant("renamed"));

  DISPID id = 0;
  // Dispatch ids are those of the server's member table, where Join is 5.
  EXPECT_EQ(calc.IdOf("JOIN", &id), S_OK);
  EXPECT_EQ(id, 5);
  // Join's separator is optional and defaults to a comma.
  EXPECT_EQ(calc.Call("Join", {std::vector<std::string>{"a", "b", "c"}}, &result), S_OK);
  EXPECT_EQ(result, Variant("a,b,c"));
  EXPECT_EQ(calc.Call("Join", {std::vector<std::string>{"a", "b"}, " + "}, &result), S_OK);
  EXPECT_EQ(result, Variant("a + b"));

  // [out] parameters are written through references to the caller's Variants.
  Variant first, rest;
  EXPECT_EQ(calc.Call("Split", {"event log reader", Variant::Ref(first), Variant::Ref(rest)}, &result), S_OK);
  EXPECT_EQ(result, Variant(true));
  EXPECT_EQ(first, Variant("event"));
  EXPECT_EQ(rest, Variant("log reader"));

  // Each row traces to the member table. 99 is no member, id 2 has only a getter, and id 3 is a
  // method. Add wants exactly 2 integers, and 1 << 40 overflows 32 bits. Split's second argument
  // is a value rather than a reference, so SetOut fails. Version's setter refuses, and Throw's
  // exception comes back as DISP_E_EXCEPTION.
  struct Failure {
    DISPID id;
    WORD flags;
    std::vector<Variant> args;
    HRESULT hr;
  } failures[] = {
      {99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {2, DISPATCH_PROPERTYPUT, {5}, DISP_E_MEMBERNOTFOUND},  // read-only property
      {3, DISPATCH_PROPERTYPUT, {5}, DISP_E_MEMBERNOTFOUND},  // a method cannot be set
      {3, DISPATCH_METHOD, {1}, DISP_E_BADPARAMCOUNT},
      {3, DISPATCH_METHOD, {1, 2, 3}, DISP_E_BADPARAMCOUNT},
      {3, DISPATCH_METHOD, {1, "one"}, DISP_E_TYPEMISMATCH},
      {3, DISPATCH_METHOD, {1, std::int64_t{1} << 40}, DISP_E_OVERFLOW},
      {4, DISPATCH_METHOD, {"a b", "not a reference", Variant()}, DISP_E_TYPEMISMATCH},
      {7, DISPATCH_PROPERTYPUT, {1}, CTL_E_SETNOTSUPPORTED},
      {8, DISPATCH_METHOD, {}, DISP_E_EXCEPTION},  // an exception stays inside the server
  };
  for (const Failure& f : failures) EXPECT_EQ(calc.Invoke(f.id, f.flags, f.args, &result), f.hr) << f.id;
  EXPECT_EQ(calc.Call("NoSuchMember"), DISP_E_UNKNOWNNAME);
  // A failed lookup sets the id to DISPID_UNKNOWN as well as returning the error.
  EXPECT_EQ(calc.Get()->GetIDsOfNames("Nope", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST_F(ComTest, ObjectsAreIndependentAndTheLibraryUnloadsWhenNoneLive) {
  // a and b hold separate Calculator instances: a's Add of 1 + 2 leaves b's total at 0.
  ComObject a, b;
  ASSERT_EQ(a.Create("VardelTest.Calculator"), S_OK);
  ASSERT_EQ(b.Create("VardelTest.Calculator"), S_OK);
  Variant total;
  ASSERT_EQ(a.Call("Add", {1, 2}), S_OK);
  ASSERT_EQ(b.Get("Total", &total), S_OK);
  EXPECT_EQ(total, Variant(0));

  // The copied pointer keeps a's object alive after both ComObjects are reset, so no library can
  // be freed and the count is 0. The object still answers Total with 3, and dropping the copy
  // frees exactly one library.
  ComPtr<IDispatch> copy = a.Pointer();
  a.Reset();
  b.Reset();
  EXPECT_EQ(CoFreeUnusedLibraries(), 0);  // copy still holds an object
  ASSERT_EQ(copy->Invoke(2, DISPATCH_PROPERTYGET, {}, &total), S_OK);
  EXPECT_EQ(total, Variant(3));
  copy.Reset();
  EXPECT_EQ(CoFreeUnusedLibraries(), 1);
  // Loaded again on demand.
  ASSERT_EQ(a.Create("VardelTest.Calculator"), S_OK);
}

}  // namespace
