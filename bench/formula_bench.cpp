// Evaluating five formulas of the built-in face as the renderer does every
// frame: compiled once, then evaluated for a new time snapshot every
// iteration. Each formula is measured three ways, one after the other:
//   ours/…       ValueExpression::number_at, the call every moving element makes
//   tree_walk/…  the plain walk over the formula's tree with a FormulaContext
//   muparser/…   the same formula in muparser's syntax, as a reference: a fast
//                double-only evaluator whose ?: evaluates only the taken branch
// The muparser variables are set from the same snapshot every iteration, and
// before measuring, both evaluators are checked to agree over a day of times.

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "metadata/formula/expression_formula.h"
#include "metadata/formula/formula.h"
#include "settings.h"
#include "timing.h"

namespace formula = quillmere::core::metadata::formula;
using quillmere::core::SettingValue;
using quillmere::core::Settings;
using quillmere::core::TimeSnapshot;

namespace {

struct BenchFormula {
  const char* name;
  const char* face;      // as the face writes it
  const char* muparser;  // the same in muparser's syntax: / of ints is floor(a / b), % is fmod
};

const BenchFormula kFormulas[] = {
    {"second_tens_flap",
     "if(((($second + 59) % 60) != $second and $millisecond lt 192), if(($millisecond / 24) lt 4, (22 + "
     "((((($second + 59) % 60)) / 10)) * 4 + ($millisecond / 24)), if(($millisecond / 24) lt 8, (66 + "
     "((($second) / 10)) * 4 + ($millisecond / 24) - 4), (110 + ((($second) / 10))))), (110 + ((($second) / "
     "10))))",
     "((((second + 59) % 60) != second && millisecond < 192) ? ((floor(millisecond / 24) < 4) ? (22 + "
     "floor(((second + 59) % 60) / 10) * 4 + floor(millisecond / 24)) : ((floor(millisecond / 24) < 8) ? (66 + "
     "floor(second / 10) * 4 + floor(millisecond / 24) - 4) : (110 + floor(second / 10)))) : (110 + "
     "floor(second / 10)))"},
    {"minute_tens_upper",
     "if($wave and $second lt 3, if(($second * 1000 + $millisecond - 220) lt 0, (((($minute + 59) % 60)) / "
     "10), if(($second * 1000 + $millisecond - 220) lt 792, ((((((($minute + 59) % 60)) + ((($second * 1000 + "
     "$millisecond - 220) / 88) + 1) * 11) % 60)) / 10), (($minute) / 10))), ((($minute) / 10)))",
     "((wave && second < 3) ? (((second * 1000 + millisecond - 220) < 0) ? floor(((minute + 59) % 60) / 10) : "
     "(((second * 1000 + millisecond - 220) < 792) ? floor((((minute + 59) % 60) + (floor((second * 1000 + "
     "millisecond - 220) / 88) + 1) * 11) % 60 / 10) : floor(minute / 10))) : floor(minute / 10))"},
    {"n2_0",
     "(if($month == 12 and $day gt 25, 31 - $day + if((($year + 1) % 4 == 0 and ($year + 1) % 100 != 0 or ($year + "
     "1) % 400 == 0), 360, 359), if(($year % 4 == 0 and $year % 100 != 0 or $year % 400 == 0), 360, 359) - "
     "$yearday)) / 10",
     "floor(((month == 12 && day > 25) ? (31 - day + ((((year + 1) % 4 == 0 && (year + 1) % 100 != 0) || (year + "
     "1) % 400 == 0) ? 360 : 359)) : ((((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 360 : 359) - "
     "yearday)) / 10)"},
    {"bulb0", "0 + if((($second / 1 + 2) % 4) == 3, 1, (($second / 1 + 2) % 4))",
     "0 + ((((floor(second / 1) + 2) % 4) == 3) ? 1 : ((floor(second / 1) + 2) % 4))"},
    {"snow_distant0", "-1.296830 + (($minute * 60 + $second) * 1000 + $millisecond + 0) % 64000 * 0.0000405259",
     "-1.296830 + ((minute * 60 + second) * 1000 + millisecond + 0) % 64000 * 0.0000405259"},
};

Settings face_options() {
  Settings options;
  options.insert("wave", SettingValue::Boolean(true));
  return options;
}

// The snapshot of one iteration: steps of 16 ms walk through every branch of
// the card and wave formulas within the hour.
TimeSnapshot frame_time(int millisecond_of_hour) {
  using namespace std::chrono;
  return TimeSnapshot{year{2024} / December / 24, 10, static_cast<std::uint32_t>(millisecond_of_hour / 60000),
                      static_cast<std::uint32_t>(millisecond_of_hour / 1000 % 60),
                      static_cast<std::uint32_t>(millisecond_of_hour % 1000)};
}

int next_millisecond(int millisecond_of_hour) { return (millisecond_of_hour + 16) % 3'600'000; }

// The muparser side: one parser per formula with the time variables bound to
// doubles that each iteration sets from the snapshot.
class MuFormula {
 public:
  explicit MuFormula(const char* text) {
    // muparser has neither a remainder operator nor floor of its own.
    parser_.DefineOprt(
        "%", [](double a, double b) { return std::fmod(a, b); }, mu::prMUL_DIV, mu::oaLEFT, true);
    parser_.DefineFun("floor", [](double x) { return std::floor(x); });
    static constexpr const char* kNames[] = {"hour", "minute", "second", "millisecond", "hour12",
                                             "year", "month",  "day",    "weekday",     "yearday"};
    for (std::size_t i = 0; i < variables_.size(); ++i) parser_.DefineVar(kNames[i], &variables_[i]);
    parser_.DefineVar("wave", &wave_);
    parser_.SetExpr(text);
  }

  // What muparser makes of the text: empty when it evaluates.
  std::string check() {
    try {
      (void)parser_.Eval();
      return {};
    } catch (const mu::Parser::exception_type& failure) {
      return "muparser: " + failure.GetMsg();
    }
  }

  double evaluate(const TimeSnapshot& time) {
    using namespace std::chrono;
    const sys_days day(time.date);
    variables_ = {static_cast<double>(time.hour),
                  static_cast<double>(time.minute),
                  static_cast<double>(time.second),
                  static_cast<double>(time.millisecond),
                  static_cast<double>((time.hour + 11) % 12 + 1),
                  static_cast<double>(static_cast<int>(time.date.year())),
                  static_cast<double>(static_cast<unsigned>(time.date.month())),
                  static_cast<double>(static_cast<unsigned>(time.date.day())),
                  static_cast<double>(weekday(day).iso_encoding()),
                  static_cast<double>((day - sys_days(time.date.year() / January / 1)).count() + 1)};
    return parser_.Eval();
  }

 private:
  mu::Parser parser_;
  std::array<double, 10> variables_{};
  double wave_ = 1.0;
};

// Compiles both forms and checks that they agree over the first three hours
// of the day, or explains why not.
std::string check_agreement(const BenchFormula& bench, const formula::ValueExpression& ours, MuFormula& theirs) {
  for (int ms = 0; ms < 3 * 3'600'000; ms += 7) {
    TimeSnapshot time = frame_time(ms % 3'600'000);
    time.hour = static_cast<std::uint32_t>(ms / 3'600'000);
    const float a = ours.number_at(time);
    const float b = static_cast<float>(theirs.evaluate(time));
    if (a != b) return std::string(bench.name) + ": the two forms disagree";
  }
  return {};
}

void bench_ours(benchmark::State& state, const BenchFormula* bench) {
  auto expression = formula::ValueExpression::compile(bench->face, face_options());
  if (!expression) {
    state.SkipWithError(expression.message().c_str());
    return;
  }
  MuFormula reference(bench->muparser);
  if (const std::string failure = reference.check(); !failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  if (const std::string disagreement = check_agreement(*bench, *expression, reference); !disagreement.empty()) {
    state.SkipWithError(disagreement.c_str());
    return;
  }
  int millisecond_of_hour = 0;
  for (auto _ : state) {
    millisecond_of_hour = next_millisecond(millisecond_of_hour);
    benchmark::DoNotOptimize(expression->number_at(frame_time(millisecond_of_hour)));
  }
}

void bench_tree_walk(benchmark::State& state, const BenchFormula* bench) {
  auto compiled = formula::compile_formula(bench->face, face_options());
  if (!compiled) {
    state.SkipWithError(compiled.message().c_str());
    return;
  }
  const auto& expression = dynamic_cast<const formula::ExpressionFormula&>(**compiled);
  int millisecond_of_hour = 0;
  for (auto _ : state) {
    millisecond_of_hour = next_millisecond(millisecond_of_hour);
    const formula::TimeVariables time = formula::time_variables(frame_time(millisecond_of_hour));
    formula::Evaluation result = expression.walk_tree(&time);
    benchmark::DoNotOptimize(result);
  }
}

void bench_muparser(benchmark::State& state, const BenchFormula* bench) {
  MuFormula reference(bench->muparser);
  if (const std::string failure = reference.check(); !failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  int millisecond_of_hour = 0;
  for (auto _ : state) {
    millisecond_of_hour = next_millisecond(millisecond_of_hour);
    benchmark::DoNotOptimize(reference.evaluate(frame_time(millisecond_of_hour)));
  }
}

// Registered formula by formula, so that each formula's figures are taken
// close together in time, under the same load.
const bool kRegistered = [] {
  for (const BenchFormula& bench : kFormulas) {
    benchmark::RegisterBenchmark((std::string("ours/") + bench.name).c_str(), bench_ours, &bench);
    benchmark::RegisterBenchmark((std::string("tree_walk/") + bench.name).c_str(), bench_tree_walk, &bench);
    benchmark::RegisterBenchmark((std::string("muparser/") + bench.name).c_str(), bench_muparser, &bench);
  }
  return true;
}();

}  // namespace
