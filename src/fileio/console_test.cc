/*
 * Checks key_ends_wait against a table of key events and the answers they must get; no console is
 * needed, since the function decides from the KeyEvent alone.
 */
#include "fileio/console.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace pim2nb0 {
namespace {

TEST(KeyEndsWait, ATypingKeyOrEnterEscSpaceNotAModifierAlone) {
    struct Case {
        KeyEvent key;
        bool ends;
    };
    // Enter and Space appear with and without a character because they are accepted by key code,
    // before the typed character is looked at. F1 and Left are not refused by name: they fail
    // because they type nothing, while Tab passes because it types one.
    const Case cases[] = {
        {{true, 'X', L'x'}, true},
        {{true, 'X', L'X'}, true},  // with Shift held
        {{true, '1', L'!'}, true},
        {{true, VK_OEM_1, L'\u00e4'}, true},  // a layout's own letter
        {{true, VK_RETURN, L'\r'}, true},
        {{true, VK_ESCAPE, 0x1b}, true},
        {{true, VK_SPACE, L' '}, true},
        {{true, VK_RETURN, 0}, true},  // as some consoles send it
        {{true, VK_SPACE, 0}, true},
        {{false, 'X', L'x'}, false},  // the release of a key pressed before the prompt
        {{false, VK_RETURN, L'\r'}, false},
        {{true, VK_SHIFT, 0}, false},
        {{true, VK_LSHIFT, 0}, false},
        {{true, VK_RSHIFT, 0}, false},
        {{true, VK_CONTROL, 0}, false},
        {{true, VK_LCONTROL, 0}, false},
        {{true, VK_RCONTROL, 0}, false},
        {{true, VK_MENU, 0}, false},
        {{true, VK_LMENU, 0}, false},
        {{true, VK_RMENU, 0}, false},
        {{true, VK_LWIN, 0}, false},
        {{true, VK_RWIN, 0}, false},
        {{true, VK_CAPITAL, 0}, false},
        {{true, VK_F1, 0}, false},
        {{true, VK_LEFT, 0}, false},
        {{true, VK_TAB, L'\t'}, true},
    };
    for (const Case& c : cases) {
        // EXPECT lets the remaining cases run after a failure, and the message tells which key
        // failed.
        EXPECT_EQ(key_ends_wait(c.key), c.ends)
            << "key " << c.key.virtual_key << (c.key.down ? " down" : " up") << ", typing "
            << static_cast<unsigned>(c.key.typed);
    }
}

}  // namespace
}  // namespace pim2nb0
