#pragma once
// A stand-in for the desktop's opener on Windows: for the life of the object, files whose
// name ends in kExtension open with trawlet-fake-opener (FakeOpenerProgram.cpp), registered
// for that extension in the classes of the registry, as an application is. Each start writes
// a record of itself: its pid, its argument count, then each argument ended by a zero byte.
// The interface is that of the POSIX form (support/posix/FakeOpener.h), whose opener takes
// every file; session and output, which Windows does not give, stay empty.
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/win32.h"
#include "platform/windows/WideText.h"
#include "support/System.h"
#include "support/TempTree.h"

namespace trawlet::testing {

class FakeOpener {
public:
    struct Start {
        std::string pid, session, output, count;
        std::string arguments;  // each argument followed by a zero byte
    };

    static constexpr const char* kExtension = ".trwopen";

    FakeOpener() {
        std::wstring program, record;
        platform::windows::widen(programFolder() + "\\" + TRAWLET_FAKE_OPENER, program);
        platform::windows::widen(m_tree.path("record"), record);
        const std::wstring command = L"\"" + program + L"\" \"" + record + L"\" \"%1\"";
        set(L".trwopen", L"trawlet.fakeopener");
        set(L"trawlet.fakeopener\\shell\\open\\command", command);
    }
    ~FakeOpener() {
        // HKEY_CLASSES_ROOT writes where the user's classes are: the keys go from there.
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L".trwopen");
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L"trawlet.fakeopener");
    }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // The next start, waited for with a bounded poll; pid empty when none came.
    Start nextStart() {
        for (int i = 0; i < 1000; ++i) {
            if (started()) {
                Start start;
                {
                    std::ifstream in(fsPath(m_tree.path("record")), std::ios::binary);
                    std::getline(in, start.pid);
                    std::getline(in, start.count);
                    start.arguments.assign(std::istreambuf_iterator<char>(in), {});
                }
                std::filesystem::remove(fsPath(m_tree.path("record")));
                return start;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
    bool started() const { return std::filesystem::exists(fsPath(m_tree.path("record"))); }

private:
    static void set(const wchar_t* key, const std::wstring& value) {
        HKEY opened = nullptr;
        if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr, &opened,
                              nullptr) != ERROR_SUCCESS)
            return;
        ::RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(opened);
    }

    TempTree m_tree;
};

}  // namespace trawlet::testing
