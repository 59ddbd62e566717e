#pragma once
// The exported C interface of the upgrade library (libvz.so), shared by the library and by the
// configuration program that loads it from memory. A handle is the WId of a widget of the
// same process; the library finds the widget with QWidget::find.
#include <QtGlobal>
#include <cstdint>

#if defined(TOLVANE_BUILDING_VZ)
#define VZ_EXPORT __attribute__((visibility("default")))
#else
#define VZ_EXPORT
#endif

extern "C" {

// Creates the upgrade window on the first call, makes it a borderless child of the host widget
// at its top-left corner and shows it. Returns the native window that shows it (0 when the host
// handle names no widget).
VZ_EXPORT quintptr Show_VzDllForm_INPannel(quintptr hostHandle);
// Sets the upgrade window's width, then its height. Does nothing before the window exists.
VZ_EXPORT void Show_VzDllForm_Resize(std::int32_t width, std::int32_t height);
// Creates the upgrade window if there is none and shows it as a window of its own.
VZ_EXPORT quintptr Show_VzDllForm(quintptr unused);
// Creates the empty form "frmVz" if there is none and shows it.
VZ_EXPORT quintptr ShowDllForm(quintptr unused);
// Closes "frmVz". Does nothing before it exists.
VZ_EXPORT void CloseDllForm(void);
// Kept for hosts that call it; has no effect.
VZ_EXPORT void ReSizeDllForm(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
// Detaches the library before it is unloaded: deletes every object it made (windows, timers,
// the serial port, which is closed), flushes their deferred deletes and leaves no connection on
// the host's objects. The host calls it once, right before dlclose; nothing of the library may
// be called afterwards.
VZ_EXPORT void VzDll_Shutdown(void);
// 1 while the upgrade window has its serial port open (connected, or a transfer running), else
// 0: the host keeps such a copy rather than replacing it.
VZ_EXPORT std::int32_t VzDll_PortOpen(void);
// The upgrade window's work that a fresh copy carries on when it replaces this one (the log and
// the chosen firmware file) as an opaque block: its length is returned, and it is copied into
// `buffer` when `size` holds it. 0 while there is no window.
VZ_EXPORT std::int32_t VzDll_SaveWork(char *buffer, std::int32_t size);
// Hands this copy the block VzDll_SaveWork gave in the copy it replaces; the upgrade window
// shows it when it is made (or at once if it exists). A block it cannot read is ignored.
VZ_EXPORT void VzDll_TakeOverWork(const char *data, std::int32_t size);
// While a firmware write (with its verification) or a read-back runs: the length of a UTF-8
// text naming it and what stopping it now would leave on the module, copied into `buffer` when
// `size` holds it. 0 while none runs. The host asks the user before it closes over one.
VZ_EXPORT std::int32_t VzDll_RunningTransfer(char *buffer, std::int32_t size);
}

namespace tolvane::vz {

using ShowInPanelProc = quintptr (*)(quintptr);
using ResizeProc = void (*)(std::int32_t, std::int32_t);
using ShutdownProc = void (*)();
using PortOpenProc = std::int32_t (*)();
using SaveWorkProc = std::int32_t (*)(char *, std::int32_t);
using TakeOverWorkProc = void (*)(const char *, std::int32_t);
using RunningTransferProc = std::int32_t (*)(char *, std::int32_t);

inline constexpr char kShowInPanelExport[] = "Show_VzDllForm_INPannel";
inline constexpr char kResizeExport[] = "Show_VzDllForm_Resize";
inline constexpr char kShutdownExport[] = "VzDll_Shutdown";
inline constexpr char kPortOpenExport[] = "VzDll_PortOpen";
inline constexpr char kSaveWorkExport[] = "VzDll_SaveWork";
inline constexpr char kTakeOverWorkExport[] = "VzDll_TakeOverWork";
inline constexpr char kRunningTransferExport[] = "VzDll_RunningTransfer";

} // namespace tolvane::vz
