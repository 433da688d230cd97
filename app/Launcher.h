#pragma once
// The program's entry sequence: one launcher per desktop. A second start
// brings the running one to the front and ends; otherwise the launcher
// window runs until it closes.

namespace platform {
class TForm;
}

namespace launcher {

// The application title, which is also how a running launcher is found.
inline constexpr const char* ApplicationTitle = "Pellisto";

// Runs the launcher; returns the process's exit code (always 0).
int RunLauncher();

// Scales the window, laid out at 96 dots per inch, to the screen's Xft.dpi:
// by dpi / 96 rounded to a quarter. Nothing changes at 96.
void ScaleForScreen(platform::TForm& Form);

}  // namespace launcher
