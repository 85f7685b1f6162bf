// User messages go out through the host's error message, cut to the message buffer.
#include "host/activation.h"
#include "standin/host.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns the text of the one message shown. Any other number of messages gives a text such as "(0
// messages)", which fails the caller's comparison and avoids indexing an empty list.
std::string shownFor(const std::string &text) {
    standin::Host host(fixtures::meshOf({}, {}));
    host.runInActivation([&](GlobalFunc *global, MeshEditBegin *) {
        // Set by hand, since runActivation is not called here.
        activationState.msgFuncs = static_cast<LWMessageFuncs *>(global(LWMESSAGEFUNCS_GLOBAL, 0));
        showMessage("%s", text.c_str());
        return 0;
    });
    EXPECT_TRUE(host.faults().empty());
    if (host.messages().size() != 1) return "(" + std::to_string(host.messages().size()) + " messages)";
    EXPECT_FALSE(host.messages()[0].secondText.has_value());
    return host.messages()[0].text;
}

TEST(ShowMessage, ShowsTextsUpTo255CharactersAndCutsLongerOnes) {
    const std::string fits(MESSAGE_TEXT_MAX - 1, 'x');
    const std::string tooLong(3 * MESSAGE_TEXT_MAX, 'y');
    EXPECT_EQ(shownFor("Select polygon pairs."), "Select polygon pairs.");
    EXPECT_EQ(shownFor(fits), fits);
    // One character over the limit: the final z is dropped and the rest stays whole.
    EXPECT_EQ(shownFor(fits + "z"), fits);
    EXPECT_EQ(shownFor(tooLong), tooLong.substr(0, MESSAGE_TEXT_MAX - 1));
}

}  // namespace
