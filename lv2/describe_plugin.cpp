// SPDX-License-Identifier: MIT
// Writes the LV2 bundle's plug-in description (orva_filter.ttl) from the
// controls table (effect/parameters.h), so that the ports an LV2 host lists
// are the parameters every other format lists: the same names, ranges,
// defaults and kinds. Run by the build.
//
//   orva-lv2-describe OUT.ttl URI MINOR MICRO UI_BINARY
//
// The audio ports come first (0 to 3: in left, in right, out left, out
// right); parameter N is control port 4 + N (lv2/ports.h). The editor is an
// X11 UI in UI_BINARY (editor_ui.cpp), <URI#ui>, told of every control's
// value (port notifications, the float protocol).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "effect/parameters.h"
#include "lv2/ports.h"

namespace {

// Turns the command line and the controls table into one Turtle document, written front to back in
// a single pass. main prints these prefixes, the port groups and the plug-in's properties, then
// leaves a port list open for AudioPort and ControlPort to fill. Those two write only the inside
// of a port's block, while main's loops write the brackets between blocks and the full stop that
// ends the plug-in's statement. Ui comes last because it starts a statement about a new subject.
// Numbers from the table pass through Decimal.
const char* const Prefixes =
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n";

// A decimal Turtle reads as xsd:decimal ("0.5", "20000.0").
std::string Decimal(double value) {
  // Seventeen significant digits are enough to read back the same double, and the longest such
  // text fits the buffer with room to spare.
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  std::string number = text;
  // A whole number prints without a point, so 20000 comes out as "20000" and would read as an
  // xsd:integer; the suffix makes it "20000.0". Text with an exponent is left alone, since
  // "1e-05.0" would not be a number.
  if (number.find_first_of(".e") == std::string::npos) {
    number += ".0";
  }
  return number;
}

// The two flags choose every word of the block: input true and left false give the symbol
// "in_right", the name "In right", the group <URI#in> and the designation pg:right. The last
// property has no semicolon because the caller closes the bracket.
void AudioPort(std::FILE* out, const char* uri, uint32_t index, bool input, bool left) {
  std::fprintf(out,
               "\t\ta lv2:AudioPort , lv2:%s ;\n"
               "\t\tlv2:index %" PRIu32
               " ;\n"
               "\t\tlv2:symbol \"%s_%s\" ;\n"
               "\t\tlv2:name \"%s %s\" ;\n"
               "\t\tpg:group <%s#%s> ;\n"
               "\t\tlv2:designation pg:%s\n",
               input ? "InputPort" : "OutputPort", index, input ? "in" : "out",
               left ? "left" : "right", input ? "In" : "Out", left ? "left" : "right", uri,
               input ? "in" : "out", left ? "left" : "right");
}

// The symbol, name and description go between quotes unescaped, so the table's strings must hold
// no double quote, backslash or line break.
void ControlPort(std::FILE* out, const Orva::ParameterInfo& p) {
  // A reading is a value the plug-in reports, so its port is an output; every other kind is an
  // input that the host sets.
  const bool reading = p.kind == Orva::ParameterKind::Reading;
  std::fprintf(out,
               "\t\ta lv2:ControlPort , lv2:%s ;\n"
               "\t\tlv2:index %" PRIu32
               " ;\n"
               "\t\tlv2:symbol \"%s\" ;\n"
               "\t\tlv2:name \"%s\" ;\n"
               "\t\trdfs:comment \"%s\" ;\n",
               reading ? "OutputPort" : "InputPort", Orva::Lv2::PortOf(p.id), p.symbol, p.name,
               p.description);
  // A trigger is declared toggled as well, so a host that ignores pprop:trigger still treats it as
  // an on/off control.
  if (p.kind == Orva::ParameterKind::Toggle) {
    std::fputs("\t\tlv2:portProperty lv2:toggled ;\n", out);
  } else if (p.kind == Orva::ParameterKind::Trigger) {
    std::fputs("\t\tlv2:portProperty lv2:toggled , pprop:trigger ;\n", out);
  }
  // Making a std::string compares the characters, not an address. Any other unit gets no units
  // line.
  if (std::string(p.unit) == "Hz") {
    std::fputs("\t\tunits:unit units:hz ;\n", out);
  }
  // The temporary strings live until the call returns, so their c_str pointers hold while it
  // prints.
  std::fprintf(out,
               "\t\tlv2:default %s ;\n"
               "\t\tlv2:minimum %s ;\n"
               "\t\tlv2:maximum %s\n",
               Decimal(p.defaultValue).c_str(), Decimal(p.minimum).c_str(),
               Decimal(p.maximum).c_str());
}

// The editor: embedded in the host's window (ui:parent), run by the host's
// idle calls, told of each control's value.
void Ui(std::FILE* out, const char* uri, const char* binary) {
  // The text stops without a semicolon or full stop: each notification below brings its own
  // leading semicolon, and the full stop after the loop ends the statement however many there
  // were.
  std::fprintf(out,
               "\n# The editor: the panel, embedded in the host's window and run by its idle\n"
               "# calls; it writes the control ports and is told of their values.\n"
               "<%s#ui>\n"
               "\ta ui:X11UI ;\n"
               "\tui:binary <%s> ;\n"
               "\tlv2:requiredFeature ui:idleInterface , ui:parent ;\n"
               "\tlv2:optionalFeature ui:resize , ui:touch , opts:options ;\n"
               "\topts:supportedOption ui:scaleFactor ;\n"
               "\tlv2:extensionData ui:idleInterface , ui:resize",
               uri, binary);
  for (const Orva::ParameterInfo& p : Orva::Parameters) {
    // The editor works out the band from the knobs and the switch itself, so it needs no word of
    // the edge outputs.
    if (p.kind == Orva::ParameterKind::Reading) {
      continue;
    }
    std::fprintf(out,
                 " ;\n\tui:portNotification [\n\t\tui:plugin <%s> ;\n\t\tlv2:symbol \"%s\" ;\n"
                 "\t\tui:protocol ui:floatProtocol\n\t]",
                 uri, p.symbol);
  }
  std::fputs(" .\n", out);
}

}  // namespace

int main(int argc, char** argv) {
  // Six counts the program's own name and the five arguments.
  if (argc != 6) {
    std::fputs("usage: orva-lv2-describe OUT.ttl URI MINOR MICRO UI_BINARY\n", stderr);
    return 2;
  }
  const char* const uri = argv[2];
  // Binary mode keeps each line end a single newline on every platform, and an existing file is
  // emptied first.
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "orva-lv2-describe: cannot write %s\n", argv[1]);
    return 1;
  }
  // The arguments must follow the placeholders: four URIs for the groups and the subject, the two
  // version numbers, then three URIs for the editor and the main groups. The versions are printed
  // unquoted, so they must be plain integers.
  std::fprintf(out,
               "# SPDX-License-Identifier: MIT\n"
               "# ORVA Filter as an LV2 plug-in: the same controls as every other format\n"
               "# (written from the controls table), stereo in and out, and the pass band's\n"
               "# edges as outputs so that a host can show the band. No extension is\n"
               "# required, so every LV2 host can load it.\n"
               "%s\n"
               "<%s#in>\n\ta pg:InputGroup , pg:StereoGroup ;\n\tlv2:symbol \"in\" ;\n"
               "\tlv2:name \"Input\" .\n\n"
               "<%s#out>\n\ta pg:OutputGroup , pg:StereoGroup ;\n\tlv2:symbol \"out\" ;\n"
               "\tlv2:name \"Output\" ;\n\tpg:source <%s#in> .\n\n"
               "# The URI stands for the plug-in's major version, so the version given here\n"
               "# is the project's minor and patch numbers; an even minor marks a release.\n"
               "<%s>\n"
               "\ta lv2:Plugin , lv2:LowpassPlugin , doap:Project ;\n"
               "\tdoap:name \"ORVA Filter\" ;\n"
               "\trdfs:comment \"DJ filter: one knob sweeps from a closed low-pass through the "
               "open centre to a closed high-pass; a second knob adds resonance. Every move "
               "glides over 1024 samples.\" ;\n"
               "\tdoap:maintainer [\n\t\tfoaf:name \"ORVA\"\n\t] ;\n"
               "\tlv2:minorVersion %s ;\n"
               "\tlv2:microVersion %s ;\n"
               "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
               "\tui:ui <%s#ui> ;\n"
               "\tpg:mainInput <%s#in> ;\n"
               "\tpg:mainOutput <%s#out> ;\n"
               "\tlv2:port [\n",
               Prefixes, uri, uri, uri, uri, argv[3], argv[4], uri, uri, uri);
  const struct {
    uint32_t index;
    bool input, left;
  } audio[] = {{Orva::Lv2::InLeft, true, true},
               {Orva::Lv2::InRight, true, false},
               {Orva::Lv2::OutLeft, false, true},
               {Orva::Lv2::OutRight, false, false}};
  // The fourth audio port also ends by opening another block, which the first control port fills.
  for (const auto& port : audio) {
    AudioPort(out, uri, port.index, port.input, port.left);
    std::fputs("\t] , [\n", out);
  }
  for (uint32_t i = 0; i < Orva::ParameterCount; ++i) {
    ControlPort(out, Orva::Parameters[i]);
    // Only the last parameter closes the list and the plug-in's statement.
    std::fputs(i + 1 < Orva::ParameterCount ? "\t] , [\n" : "\t] .\n", out);
  }
  Ui(out, uri, argv[5]);
  // Buffered text may reach the disk only now, so a failed close counts as a failed write.
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "orva-lv2-describe: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
