// Logs shaped against conncheck-report, at any size asked for: each makes a reader, a rule of the
// diagnosis or a view that is not linear in the log slow, or its output large. The report's
// promise of linear time and bounded memory is tested on them at two sizes (report_scale_test).
// Every log is one the reader takes as a conncheck log, of close to the size asked for: never over
// it, and under it by less than one of its units (a check, a line, a run). Deterministic.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace hostile_logs {

enum class Shape {
  kManyChecks,          // checks of every kind, one after another
  kManyRedirects,       // one green check redirected many times, to a host checked last; many more
  kManyCertificates,    // a refused check with a long chain, and many refused with short ones
  kManyWhyLines,        // many red checks, each with libcurl lines, some the same across checks
  kWideCell,            // one check whose address, size and error text each fill a line; tiny ones
  kSeparators,          // names, sizes and certificate values made of the log's separators
  kManyRuns,            // run after run, past those a file shows
  kManyProxyVariables,  // half the log proxy variables of any name, half bare HTTPS checks
  kBareBanners,         // check banners alone, one after another: the most checks a log holds
  kWideHosts,           // checks whose hosts are as wide as a line may be, of quotes, each red
  kManyOddWays,         // checks odd each its own way, through its own proxy, among normal ones
};

struct ShapeName {
  Shape shape;
  std::string_view name;  // a word, fit for a test's name
};
inline constexpr std::array<ShapeName, 11> kShapes = {
    {{Shape::kManyChecks, "ManyChecks"},
     {Shape::kManyRedirects, "ManyRedirects"},
     {Shape::kManyCertificates, "ManyCertificates"},
     {Shape::kManyWhyLines, "ManyWhyLines"},
     {Shape::kWideCell, "WideCell"},
     {Shape::kSeparators, "Separators"},
     {Shape::kManyRuns, "ManyRuns"},
     {Shape::kManyProxyVariables, "ManyProxyVariables"},
     {Shape::kBareBanners, "BareBanners"},
     {Shape::kWideHosts, "WideHosts"},
     {Shape::kManyOddWays, "ManyOddWays"}}};

// A log of this shape of at most `bytes` bytes (at least a few kB).
std::string MakeLog(Shape shape, std::size_t bytes);

}  // namespace hostile_logs
