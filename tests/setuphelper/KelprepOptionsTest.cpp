/*
 * Checks how a command line is sorted into options with values, bare flags and positional
 * arguments, and how a value reads back as text or through a stream. Parsed builds a fresh
 * KelprepOptions for a case and the const getters then read it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setuphelper/KelprepOptions.h"

namespace {

KelprepOptions Parsed(std::vector<std::wstring> args) {
    // Parse gets the program path first, as in argv, so the path counts among the arguments and
    // heads the positionals.
    args.insert(args.begin(), L"/usr/lib/tovanel/kelprep");
    KelprepOptions options;
    options.Parse(args);
    return options;
}

std::wstring Value(const KelprepOptions& options, const wchar_t* key) {
    std::wstring value;
    // A marker text replaces a failed lookup, so a table row can expect an absent value in the
    // same way as a present one.
    return options.GetText(key, value) ? value : L"<missing>";
}

}  // namespace

TEST(KelprepOptions, ValuesFlagsAndNumbers) {
    struct Case {
        std::vector<std::wstring> args;
        const wchar_t* key;
        const wchar_t* value;
    };
    const Case cases[] = {
        {{L"--type", L"createrule"}, L"type", L"createrule"},
        {{L"--type=createrule"}, L"type", L"createrule"},
        {{L"--path=/a=b"}, L"path", L"/a=b"},                        // the first "=" splits
        {{L"---type", L"x"}, L"type", L"x"},                         // every leading dash goes
        {{L"--name", L"Bonjour Service"}, L"name", L"Bonjour Service"},  // blanks stay in the value
        {{L"--serial", L"-12"}, L"serial", L"-12"},                  // a negative number is a value
        {{L"--serial", L"-1e3"}, L"serial", L"-1e3"},
        {{L"--name", L"--path", L"/p"}, L"name", L"<missing>"},      // followed by an option: a flag
        {{L"--name", L"--path", L"/p"}, L"path", L"/p"},
        {{L"--type"}, L"type", L"<missing>"},                        // last argument: a flag
        {{L"--type", L"1"}, L"--type", L"1"},                        // keys may be asked with dashes
    };
    for (const Case& c : cases) {
        const KelprepOptions options = Parsed(c.args);
        EXPECT_EQ(Value(options, c.key), c.value) << c.args.front();
    }
}

TEST(KelprepOptions, FlagsPositionalsAndStreams) {
    // Six arguments and the program path make 7. "--quiet" is followed by an option and "--end" by
    // nothing, so both are flags; "--type" takes "1", which leaves "-5" without an option to
    // belong to.
    const KelprepOptions options = Parsed({L"loose", L"--quiet", L"--type", L"1", L"-5", L"--end"});
    EXPECT_EQ(options.Arguments().size(), 7u);
    EXPECT_TRUE(options.Flags().count(L"quiet"));
    EXPECT_TRUE(options.Flags().count(L"end"));
    EXPECT_EQ(options.Positional(),
              (std::vector<std::wstring>{L"/usr/lib/tovanel/kelprep", L"loose", L"-5"}));

    std::wistringstream type = options.Get(L"type");
    int number = 0;
    type >> number;
    EXPECT_EQ(number, 1);
    EXPECT_TRUE(options.Get(L"missing").fail());
    EXPECT_TRUE(options.Get(L"quiet").fail()) << "a flag has no value";
}
