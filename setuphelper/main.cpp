// Kelprep, the setup helper (see setuphelper/Kelprep.h).
#include <clocale>
#include <string>
#include <vector>

#include "foundation/text/StringConvert.h"
#include "setuphelper/Kelprep.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    std::vector<std::wstring> args;
    for (int i = 0; i < argc; ++i) args.push_back(Utf82UnicodeStr(argv[i]));
    // The system keeps the low 8 bits of the result (-1 reads as 255).
    return KelprepMain(args);
}
