// Built-in modules behind LoadLibraryA/GetProcAddress and the class table
// behind CoCreateInstance.
#include <gtest/gtest.h>

#include <atomic>

#include "host/HostCom.h"
#include "host/HostKernel.h"
#include "host/HostModules.h"

namespace {

// Registers a small module and a COM class before main, then looks them up through the Windows
// calls. The module tests count loads against frees, and they share one registered module, so each
// has to leave it unloaded for the next. The COM test goes from the uninitialised state to
// creation and checks with a count of live objects that nothing leaks.
intptr_t AnswerExport() { return 42; }
intptr_t OtherExport() { return 7; }

const HostModuleExport TestExports[] = {
    {"Answer", reinterpret_cast<FARPROC>(&AnswerExport)},
    {"Other", reinterpret_cast<FARPROC>(&OtherExport)},
};
// Registered the way the stand-ins register: before main.
const bool TestModuleRegistered = HostRegisterModule("TESTMOD.DLL", TestExports, 2);

TEST(HostModules, NamesMatchWithoutCaseAndWithOrWithoutDll) {
  ASSERT_TRUE(TestModuleRegistered);
  EXPECT_FALSE(HostRegisterModule("testmod", TestExports, 1));  // already there
  HMODULE first = LoadLibraryA("TESTMOD.DLL");
  ASSERT_NE(first, nullptr);
  // Each successful load adds a reference to the same module: one above and three here, which the
  // four frees at the end give back.
  for (const char* name : {"testmod.dll", "TestMod.Dll", "TESTMOD"}) {
    EXPECT_EQ(LoadLibraryA(name), first) << name;
  }
  // A near miss, a name with a folder and an empty name are refused like names nobody registered.
  for (const char* name : {"testmod.dl", "C:\\lib\\testmod.dll", "hook.dll", "", "DDRAW2.DLL"}) {
    EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
  }
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(FreeLibrary(first));
}

TEST(HostModules, ExportsAreFoundWhileLoaded) {
  // Holds only if earlier tests freed all their loads.
  EXPECT_EQ(GetModuleHandleA("TESTMOD.DLL"), nullptr);
  HMODULE module = LoadLibraryA("testmod.dll");
  ASSERT_NE(module, nullptr);
  // Asking for the handle adds no reference: the two frees below match the two loads alone.
  EXPECT_EQ(GetModuleHandleA("TESTMOD.DLL"), module);
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);  // the program
  FARPROC answer = GetProcAddress(module, "Answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(module, "Other")(), 7);
  EXPECT_EQ(GetProcAddress(module, "answer"), nullptr);  // export names keep their case
  EXPECT_EQ(GetProcAddress(module, "Missing"), nullptr);
  // Windows allows a small number in place of the name pointer, so this must be refused without
  // reading memory at address 1.
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<const char*>(1)), nullptr);  // ordinal
  EXPECT_EQ(GetProcAddress(nullptr, "Answer"), nullptr);
  // Two loads need two frees; after the last one the module is gone.
  ASSERT_EQ(LoadLibraryA("TESTMOD"), module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_NE(GetProcAddress(module, "Answer"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetProcAddress(module, "Answer"), nullptr);
  EXPECT_EQ(GetModuleHandleA("TESTMOD.DLL"), nullptr);
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(nullptr));
}

// ---- Class factories ----

const CLSID CLSID_TestThing = {0x5a1c0de1, 0x1234, 0x4abc, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID CLSID_Unknown = {0x5a1c0de2, 0x1234, 0x4abc, {1, 2, 3, 4, 5, 6, 7, 8}};
const IID IID_ITestThing = {0x5a1c0de3, 0x1234, 0x4abc, {1, 2, 3, 4, 5, 6, 7, 8}};

// Constructions less destructions; a value above the expected one means a leaked object.
std::atomic<int> LiveThings{0};

// An object starts with one reference, held by its creator, and deletes itself when the last one
// goes.
struct TestThing : IUnknown {
  TestThing() { ++LiveThings; }
  ~TestThing() override { --LiveThings; }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_ITestThing && iid != IID_IUnknown) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override {
    ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }
  ULONG references = 1;
};

// The count goes from 1 to 2 in QueryInterface and back to 1 in Release, which leaves the caller's
// reference. If the interface is refused, Release takes it to 0 and the object is freed.
HRESULT MakeTestThing(REFIID iid, void** out) {
  auto* thing = new TestThing;
  HRESULT result = thing->QueryInterface(iid, out);
  thing->Release();
  return result;
}

const bool TestThingRegistered = HostRegisterClassFactory(CLSID_TestThing, MakeTestThing);

TEST(HostCom, CreationNeedsComAnInProcessContextAndNoOuterObject) {
  ASSERT_TRUE(TestThingRegistered);
  EXPECT_FALSE(HostRegisterClassFactory(CLSID_TestThing, MakeTestThing));
  // Not null at first, so a null afterwards shows that the failed call cleared it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_ITestThing, &out),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // On the stack, so its count must not reach 0, where Release would delete it.
  TestThing outer;
  struct Case {
    REFCLSID clsid;
    IUnknown* outer;
    DWORD context;
    REFIID iid;
    HRESULT result;
  } cases[] = {
      {CLSID_TestThing, nullptr, CLSCTX_ALL, IID_ITestThing, S_OK},
      {CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, S_OK},
      {CLSID_TestThing, &outer, CLSCTX_ALL, IID_ITestThing, CLASS_E_NOAGGREGATION},
      {CLSID_TestThing, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestThing, REGDB_E_CLASSNOTREG},
      {CLSID_TestThing, nullptr, CLSCTX_ALL, CLSID_Unknown, E_NOINTERFACE},
      {CLSID_Unknown, nullptr, CLSCTX_ALL, IID_ITestThing, REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &out), c.result);
    if (SUCCEEDED(c.result)) {
      ASSERT_NE(out, nullptr);
      // QueryInterface stored a TestThing pointer, so the cast gives back the same type. A result
      // of 0 shows that the caller held the only reference.
      EXPECT_EQ(static_cast<TestThing*>(out)->Release(), 0u);
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(LiveThings.load(), 1);  // only the stack object
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_ITestThing, nullptr),
            E_POINTER);
  // Balances CoInitialize, since the first check above needs a thread without COM.
  CoUninitialize();
}

}  // namespace
