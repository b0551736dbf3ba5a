// A taskbar list of the test's own in place of the shell's (ProgramState::makeTaskbarList): it
// records the calls that the program makes on it, and when and in what state of COM the program
// lets go of it. The test owns the object; its count of references only tells when the last one
// goes.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::test {

// One call that the list got.
struct ShellCall {
  enum class Kind { kHrInit, kValue, kState, kOther };
  Kind kind = Kind::kOther;
  HWND window = nullptr;
  std::uint64_t done = 0;   // kValue
  std::uint64_t total = 0;  // kValue
  int flags = 0;            // kState: the TBPF_ flags

  // For a test's messages: "init", "value 3/8", "state 2", "other".
  std::string Describe() const {
    switch (kind) {
      case Kind::kHrInit:
        return "init";
      case Kind::kValue:
        return "value " + std::to_string(done) + "/" + std::to_string(total);
      case Kind::kState:
        return "state " + std::to_string(flags);
      case Kind::kOther:
        break;
    }
    return "other";
  }
};

inline std::string Describe(const std::vector<ShellCall>& calls) {
  std::string text;
  for (const ShellCall& call : calls) text += (text.empty() ? "" : ", ") + call.Describe();
  return text;
}

class RecordingTaskbarList final : public ITaskbarList3 {
 public:
  explicit RecordingTaskbarList(HRESULT initResult = S_OK) : initResult_(initResult) {}

  std::vector<ShellCall> calls;  // on the UI thread, which alone calls the list
  bool letGo = false;            // the program let go of its last reference
  bool comLivedAtLetGo = false;  // the thread's single-threaded apartment still lived then
  LONG references = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == __uuidof(IUnknown) || id == __uuidof(ITaskbarList) || id == __uuidof(ITaskbarList2) ||
        id == __uuidof(ITaskbarList3)) {
      AddRef();
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override {
    if (--references == 0) {
      letGo = true;
      // Asked by starting COM once more: S_FALSE when the thread's apartment still lives. Either
      // way the start is undone at once. (Under Wine, CoGetApartmentType still finds the main
      // apartment after the thread has ended it.)
      const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      comLivedAtLetGo = started == S_FALSE;
      if (SUCCEEDED(started)) CoUninitialize();
    }
    return static_cast<ULONG>(references);
  }

  HRESULT STDMETHODCALLTYPE HrInit() override {
    calls.push_back({ShellCall::Kind::kHrInit});
    return initResult_;
  }
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG done,
                                             ULONGLONG total) override {
    calls.push_back({ShellCall::Kind::kValue, window, done, total});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG flags) override {
    calls.push_back({ShellCall::Kind::kState, window, 0, 0, static_cast<int>(flags)});
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return Other(); }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return Other(); }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return Other(); }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return Other(); }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return Other(); }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return Other(); }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return Other(); }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return Other(); }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return Other(); }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return Other(); }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return Other(); }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return Other(); }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return Other(); }

 private:
  HRESULT Other() {
    calls.push_back({ShellCall::Kind::kOther});
    return S_OK;
  }

  HRESULT initResult_;
};

// The list that MakeRecordingList hands out, and what the making gives: a failure leaves the
// program without a taskbar interface, as on a system that has none.
inline RecordingTaskbarList* recordingList = nullptr;
inline HRESULT makeResult = S_OK;
inline int listsAskedFor = 0;

// For ProgramState::makeTaskbarList.
inline HRESULT MakeRecordingList(ITaskbarList3** list) {
  ++listsAskedFor;
  *list = nullptr;
  if (FAILED(makeResult) || recordingList == nullptr) return makeResult;
  recordingList->AddRef();
  *list = recordingList;
  return S_OK;
}

}  // namespace varnel::test
