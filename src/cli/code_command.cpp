#include <iostream>
#include <string>

#include "cli/commands.h"
#include "kavero/recognition/barcode_scanner.h"

namespace kavero::cli {

void AddCodeCommands(CLI::App& app, std::vector<Command>& commands)
{
    auto* parser = app.add_subcommand("code", "Check barcodes: the GTIN check digit, or the UPC-E expansion");
    static std::vector<std::string> codes;
    static bool upce = false;
    parser->add_flag("--upce", upce, "Read the codes as UPC-E and print their UPC-A expansion");
    parser->add_option("CODE", codes, "Codes of 8, 12 or 13 digits")->required();

    commands.push_back({parser, [] {
                            int exitCode = 0;
                            for (const std::string& code : codes) {
                                if (upce) {
                                    const auto expanded = BarcodeScanner::NormalizeCode(code, Symbology::UpcE);
                                    std::cout << code << ' ' << expanded.value_or("invalid") << '\n';
                                    exitCode = expanded ? exitCode : 1;
                                } else {
                                    const bool valid = BarcodeScanner::ValidCheckDigit(code);
                                    std::cout << code << (valid ? " valid" : " invalid") << '\n';
                                    exitCode = valid ? exitCode : 1;
                                }
                            }
                            return exitCode;
                        }});
}

} // namespace kavero::cli
