// The format codes (z2) the programs and the library give CURSOR, each
// named once by what it draws. A code has ten positions: 1 the input kind (0
// none), 2 a message, 4 a sound (4 one beep), 5 a number, 8 a screen
// operation, 9 the colour class of the message and 10 that of the field (a
// code of nine positions takes the ninth for both). 'H' is class 1, the
// screen's normal colours.
#pragma once

namespace vrtools::format {

// A message in the normal colours: the lines of a screen, the prompts on
// the bottom rows.
inline constexpr const char* kText = "02300000H";
// A message in colour class 4: titles, questions and notes that stand out.
inline constexpr const char* kEmphasised = "023000004";
// The same after one beep: a warning.
inline constexpr const char* kWarning = "023400004";
// A message in colour class 2: the mode label and the progress mark.
inline constexpr const char* kMark = "023000002";
// A message in colour class 5: the menu's "Wait" label.
inline constexpr const char* kWaitLabel = "023000005";
// A message in colour class 0: the title bar on row 1.
inline constexpr const char* kTitleBar = "023000000";
// A one-key answer field (Y or N, and the like).
inline constexpr const char* kAnswerKey = "C03000000";
// The same after one beep, its field in the normal colours.
inline constexpr const char* kAnswerKeyAfterBeep = "C034000001";
// One beep, then a wait for a key.
inline constexpr const char* kKeyAfterBeep = "103400000";
// The same with the field in the normal colours.
inline constexpr const char* kKeyAfterBeepNormalField = "1034000001";

// A one-key choice of the menu, its message and field in colour class 9.
inline constexpr const char* kMenuChoice = "C030000099";

// The short forms: the positions left out are zeros, so that the message and
// the field take colour class 0.
// A message in colour class 0: the phases' title and progress lines, the
// menu's entries and prompt, the mode label, the prompt for a program's
// diskette.
inline constexpr const char* kMessage = "023";
// The same written over the prompt on row 25 with blanks once its key came.
inline constexpr const char* kPromptCleared = "02300000";
// A number field (input kind 1) with no sound. With no room (zlen 0) it is
// a wait for one key, as at a prompt; vrpass2 started alone asks so for
// the number of a text floppy.
inline constexpr const char* kNumberField = "103";
// The same after one beep: the key awaited once a program's diskette is
// asked for.
inline constexpr const char* kNumberFieldAfterBeep = "1034";
// The same after five beeps: the key awaited when the index needs splitting.
inline constexpr const char* kNumberFieldAfterFiveBeeps = "103F";
// Sounds alone: one beep (an answer the menu does not know), three (the end
// of phase 3), and the alarm tune over and over until a key is pressed.
inline constexpr const char* kBeep = "0004";
inline constexpr const char* kThreeBeeps = "000D";
inline constexpr const char* kAlarmUntilKey = "0009";

// Screen operations: the whole screen cleared (A), and every cell from the
// position to the end of the screen blanked (F).
inline constexpr const char* kClearScreen = "0030000A";
inline constexpr const char* kBlankToEnd = "0030000F";

// The special codes, each a job of its own: the cursor shown and nothing
// more, the status segments side by side on one row, a block of rows, a
// window saved, cleared and framed, and the window's cells put back.
inline constexpr const char* kCursorOnly = "9200";
inline constexpr const char* kStatusSegments = "9900";
inline constexpr const char* kBlockOfRows = "9950";
inline constexpr const char* kWindow = "WINDOW";
inline constexpr const char* kUnwindow = "UNWINDOW";

}  // namespace vrtools::format
