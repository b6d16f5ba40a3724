/*
 * Turns outside text into text that can stand in an HTML page, and holds the one stylesheet that
 * page uses. The two parts share no state: HtmlText builds a new string on each call, and
 * kPageStyle is a constant view of a literal. The stylesheet is a raw string that ends at the
 * first closing parenthesis directly followed by a double quote, so the space after
 * attr(data-label) has to stay. Including the header also matters to the linker: its extern
 * declaration gives the const kPageStyle external linkage, which a const at namespace scope would
 * otherwise lack.
 */
#include "report/html.h"

namespace report {

// Escape a text once, at the point where it enters the markup: a second pass would turn "&lt;"
// into "&amp;lt;", and the reader would see the entity itself. For example, a<b & c comes out as
// a&lt;b &amp; c, and an empty text gives an empty string.
std::string HtmlText(std::string_view text) {
  std::string out;
  // A lower bound, as each byte yields at least one; a text with characters to escape grows past
  // it, up to sixfold for a double quote.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // Each input byte is looked at once and the output never again, so the ampersands of the
      // entities written here are not escaped in turn.
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // Both kinds of quote are replaced so that the result also fits inside a quoted attribute
      // value, whichever quote encloses it.
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so they match no case and
      // pass through whole, as do line ends.
      default:
        out += c;
    }
  }
  return out;
}

// The runs' sections first, then the overview's and what changed's.
const std::string_view kPageStyle =
    R"(body { font: 14px/1.4 system-ui, sans-serif; margin: 1em; color: #222; }
h1 { font-size: 1.3em; } h2 { font-size: 1.1em; margin-top: 1.5em; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; }
th, td { padding: 2px 8px; border-bottom: 1px solid #ddd; text-align: left; vertical-align: top; }
td { overflow-wrap: anywhere; }  /* long addresses and error texts wrap rather than scroll */
.machine { margin: 0.3em 0; padding-left: 1.2em; color: #444; font-size: 13px;
           overflow-wrap: anywhere; }
.diagnosis p.also { font-weight: normal; margin: 0.2em 0; }
.diagnosis p { font-weight: bold; margin: 0.5em 0; }
.diagnosis span.id { font-weight: normal; font-size: 12px; color: #777; }
.diagnosis pre { font: 12px/1.3 monospace; white-space: pre-wrap; overflow-wrap: anywhere; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
tr.failed td.verdict { color: #b00; font-weight: bold; }
tr.success td.verdict { color: #070; }
tr.unfinished td.verdict, tr.not-reached td.verdict { color: #a60; font-weight: bold; }
tr.why td { border-bottom: 1px solid #ddd; }
tr.why pre { font: 12px/1.3 monospace; color: #555; margin: 0 0 4px 0; white-space: pre-wrap;
             overflow-wrap: anywhere; }
.waterfall { margin-top: 1em; max-width: 60em; }
.lane { display: flex; align-items: center; margin: 2px 0; }
.label { width: 16em; flex: none; overflow: hidden; text-overflow: ellipsis; white-space: nowrap;
         font-size: 12px; }
.track { flex: 1; position: relative; height: 14px; background: #f4f4f4; }
.bar { position: absolute; top: 0; height: 14px; display: flex; min-width: 2px; }
.bar span { height: 100%; }
.connect { background: #f39c12; } .tls { background: #8e44ad; } .wait { background: #27ae60; }
.bundle { background: repeating-linear-gradient(135deg, #8e44ad 0 2px, #d7bde2 2px 5px); }
p.note { font-size: 12px; color: #555; margin: 0.3em 0; }
.unreported { background: repeating-linear-gradient(135deg, #999 0 2px, #e4e4e4 2px 5px); }
.diagnosis p.advice { font-weight: normal; margin: 0.3em 0 0.5em 1.2em; }
.diagnosis ul.unexplained { margin: 0.2em 0; padding-left: 1.2em; overflow-wrap: anywhere; }
.shared p.checks { font-size: 12px; margin: 0.3em 0 0 0; }
.shared pre { font: 12px/1.3 monospace; color: #555; margin: 0 0 4px 1.2em; white-space: pre-wrap;
              overflow-wrap: anywhere; }
.receive { background: #2980b9; } .bar.failed { outline: 2px solid #b00; }
.legend .key { white-space: nowrap; }
.legend .key span { display: inline-block; width: 1em; height: 0.8em; margin: 0 0.3em 0 1em; }
@media (max-width: 40em) {
  .label { width: 8em; }
  table, tbody, tr, td { display: block; }
  tr.head { display: none; }
  tr.check { padding: 4px 0; border-top: 1px solid #bbb; }
  tr.check td { border: none; padding: 0 4px; text-align: left; }
  tr.check td:first-child, tr.check td:nth-child(2), tr.check td.verdict { display: inline; }
  td[data-label]::before { content: attr(data-label) ": "; color: #777; }
}
@media print { * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
               .scroll { overflow: visible; } }
.overview table.causes, .overview table.products { width: auto; max-width: 60em; }
.overview td.share { width: 20em; }
.overview .causebar { height: 12px; background: #b00; min-width: 2px; }
.overview .causebar.all-passed { background: #070; }
.overview table.runs td { font-size: 13px; }
.overview table.runs td.file { overflow-wrap: normal; word-break: normal; }
.overview h3 { font-size: 1em; margin: 1em 0 0.2em 0; }
.overview ul.refused, .changed ul { padding-left: 1.2em; overflow-wrap: anywhere; }
.changed h3 { font-size: 1em; margin: 1em 0 0.2em 0; }
)";

}  // namespace report
