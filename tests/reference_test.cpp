// The programs with other constants (somrun --set) against a reference written straight
// from the map's definition with the lattice's size known only at run time: plain loops
// over vectors, every factor worked out afresh, the winner the first at the smallest
// squared distance, the segments along I then along J, the regions by winner. Both run on
// the same host and generator (the run sequence's procedures: RANDOMIZE, LINE, CIRCLE,
// PUTPIXEL, …), and give the same weights to the bit and the same pictures to the pixel,
// for a table of constant sets at and inside their limits. Sets that end in a run-time
// error (an overflow, a division by zero) end both with the same error after the same
// step, each run in a process of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/samplers.h"
#include "engine/weights_text.h"
#include "platform/hosts/memory_host.h"
#include "platform/procedures/procedures.h"
#include "platform/raster/canvas.h"
#include "platform/real/numeric.h"
#include "platform/real/real_literal.h"
#include "platform/runtime/runtime_error.h"
#include "programs/table.h"

namespace som {
namespace {

// What the reference knows of each program: its row, written again here.
struct Program {
    const char* name;
    Start start;
    Domain domain;
    int components, cadence;
    std::uint16_t delay;
    bool outline;
    Colouring colouring;
};

constexpr Program programs[] = {
    {"planeanim", Start::uniform, Domain::disk, 2, 3, 100, true, Colouring::none},
    {"planeskew", Start::uniform, Domain::skewed_disk, 2, 0, 0, true, Colouring::none},
    {"planegauss", Start::gauss, Domain::gauss, 2, 0, 0, false, Colouring::none},
    {"solidanim", Start::uniform, Domain::ball, 3, 5, 100, true, Colouring::none},
    {"solidfit", Start::uniform, Domain::ball, 3, 0, 0, true, Colouring::none},
    {"tessfour", Start::uniform, Domain::disk, 2, 0, 0, true, Colouring::raster},
    {"tessnine", Start::uniform, Domain::disk, 2, 0, 0, true, Colouring::raster},
    {"chainanim", Start::uniform, Domain::disk, 2, 2, 30, true, Colouring::random_points},
};

const Program& program_named(const std::string& name) {
    for (const Program& p : programs)
        if (name == p.name) return p;
    throw std::invalid_argument(name);
}

struct Weights {
    int X, Y, C;
    std::vector<Real> W[3];
    Real& at(int c, int I, int J) { return W[c][static_cast<std::size_t>((I - 1) * Y + (J - 1))]; }
};

// (ROUND(W1) + 300, ROUND(W2) + 300), segments along I, then along J.
void draw(Weights& w) {
    const auto segment = [&](int I1, int J1, int I2, int J2) {
        if (w.C == 3)
            SETCOLOR(static_cast<std::uint16_t>(ROUND((w.at(2, I1, J1) + w.at(2, I2, J2) + 600.0_x) / 60.0_x) + 20));
        LINE(static_cast<std::int16_t>(ROUND(w.at(0, I1, J1)) + 300), static_cast<std::int16_t>(ROUND(w.at(1, I1, J1)) + 300),
             static_cast<std::int16_t>(ROUND(w.at(0, I2, J2)) + 300), static_cast<std::int16_t>(ROUND(w.at(1, I2, J2)) + 300));
    };
    for (int I = 1; I < w.X; ++I)
        for (int J = 1; J <= w.Y; ++J) segment(I, J, I + 1, J);
    for (int I = 1; I <= w.X; ++I)
        for (int J = 1; J < w.Y; ++J) segment(I, J, I, J + 1);
    if (w.C == 3) SETCOLOR(15);
}

void erase(Weights& w) {
    if (w.C == 3) {
        SETCOLOR(0);
        const int C = w.C;
        w.C = 2;  // the same segments, all black
        draw(w);
        w.C = C;
        SETCOLOR(15);
    } else {
        SETCOLOR(0);
        draw(w);
        SETCOLOR(15);
    }
}

// The first neuron in lattice order at the smallest squared distance from (x1, x2).
std::pair<int, int> winner(Weights& w, Real x1, Real x2) {
    const auto distance = [&](int I, int J) {
        return (w.at(0, I, J) - x1) * (w.at(0, I, J) - x1) + (w.at(1, I, J) - x2) * (w.at(1, I, J) - x2);
    };
    std::pair<int, int> best{1, 1};
    Real nearest = distance(1, 1);
    for (int I = 1; I <= w.X; ++I)
        for (int J = 1; J <= w.Y; ++J)
            if (const Real d = distance(I, J); d < nearest) {
                best = {I, J};
                nearest = d;
            }
    return best;
}

// The run sequence of program `p` with constants `c`; `on_step(N)` after each step.
Weights reference_run(const Program& p, const Constants& c, const std::function<void(int)>& on_step = {}) {
    const Real DALFA = (c.ALFA0 - c.ALFA1) / static_cast<Real>(c.ALFAN);
    const Real DSIGM = (c.SIGM0 - c.SIGM1) / static_cast<Real>(c.SIGMN);
    RANDOMIZE();
    std::int16_t GD, GM;
    DETECTGRAPH(GD, GM);
    INITGRAPH(GD, GM, "");
    if (p.outline) CIRCLE(300, 300, 300);
    Weights w{c.XNEUR, c.YNEUR, p.components, {}};
    for (auto& column : w.W) column.assign(static_cast<std::size_t>(c.XNEUR * c.YNEUR), 0);
    for (int I = 1; I <= w.X; ++I)
        for (int J = 1; J <= w.Y; ++J) {
            const Sample s = p.start == Start::gauss ? sample_gauss(RANDOM, start_spread)
                             : p.components == 3    ? sample_ball(RANDOM)
                                                    : sample_disk(RANDOM);
            w.at(0, I, J) = s.X1;
            w.at(1, I, J) = s.X2;
            if (p.components == 3) w.at(2, I, J) = s.X3;
        }
    Real ALFAT = c.ALFA0, SIGMT = c.SIGM0;
    int N = 0;
    std::vector<Real> Y(static_cast<std::size_t>(w.X * w.Y));
    do {
        ++N;
        const Sample x = draw_sample(p.domain, RANDOM);
        const Real X[3] = {x.X1, x.X2, x.X3};
        // Every squared distance, then the winner, then every neuron moved.
        for (int I = 1; I <= w.X; ++I)
            for (int J = 1; J <= w.Y; ++J) {
                Real d = (w.at(0, I, J) - X[0]) * (w.at(0, I, J) - X[0]) + (w.at(1, I, J) - X[1]) * (w.at(1, I, J) - X[1]);
                if (p.components == 3) d = d + (w.at(2, I, J) - X[2]) * (w.at(2, I, J) - X[2]);
                Y[static_cast<std::size_t>((I - 1) * w.Y + (J - 1))] = d;
            }
        int GI = 1, GJ = 1;
        for (int I = 1; I <= w.X; ++I)
            for (int J = 1; J <= w.Y; ++J)
                if (Y[static_cast<std::size_t>((I - 1) * w.Y + (J - 1))] < Y[static_cast<std::size_t>((GI - 1) * w.Y + (GJ - 1))])
                    GI = I, GJ = J;
        for (int I = 1; I <= w.X; ++I)
            for (int J = 1; J <= w.Y; ++J) {
                const int D2 = (I - GI) * (I - GI) + (J - GJ) * (J - GJ);
                const Real h = ALFAT * EXP(((-1.0_x * static_cast<Real>(D2)) * 0.5_x) / (SIGMT * SIGMT));
                for (int k = 0; k < p.components; ++k) w.at(k, I, J) = h * (X[k] - w.at(k, I, J)) + w.at(k, I, J);
            }
        if (on_step) on_step(N);
        ALFAT = ALFAT - DALFA;
        if (ALFAT < c.ALFA1) ALFAT = c.ALFA1;
        SIGMT = SIGMT - DSIGM;
        if (SIGMT < c.SIGM1) SIGMT = c.SIGM1;
        if (p.cadence != 0 && N % p.cadence == 0) {
            if (p.components == 2) SETCOLOR(15);
            draw(w);
            DELAY(p.delay);
            erase(w);
        }
    } while (N < c.STEPS);
    draw(w);
    READLN();
    if (p.colouring == Colouring::raster) {
        for (int XX = -300; XX <= 300; ++XX)
            for (int YY = -300; YY <= 300; ++YY)
                if (sqrt(static_cast<Real>(XX * XX + YY * YY)) <= 300.0_x) {
                    const auto [GI, GJ] = winner(w, static_cast<Real>(XX), static_cast<Real>(YY));
                    PUTPIXEL(static_cast<std::int16_t>(XX + 300), static_cast<std::int16_t>(YY + 300),
                             static_cast<std::uint16_t>((GI - 1) * w.Y + GJ));
                }
        READLN();
        draw(w);
        READLN();
    } else if (p.colouring == Colouring::random_points) {
        do {
            int X1, X2;
            do {
                X1 = static_cast<int>(RANDOM(601)) - 300;
                X2 = static_cast<int>(RANDOM(601)) - 300;
            } while (sqrt(static_cast<Real>(X1 * X1 + X2 * X2)) > 300.0_x);
            const auto [GI, GJ] = winner(w, static_cast<Real>(X1), static_cast<Real>(X2));
            PUTPIXEL(static_cast<std::int16_t>(X1 + 300), static_cast<std::int16_t>(X2 + 300),
                     static_cast<std::uint16_t>(GI + 50));
        } while (!KEYPRESSED());
        draw(w);
        READLN();
    }
    return w;
}

struct Case {
    const char* program;
    std::uint32_t seed;
    std::vector<std::string> sets;
};

// The program's own constants with `sets` given, as somrun takes them.
Constants constants_of(const RunnerEntry& entry, const std::vector<std::string>& sets) {
    Constants c = entry.constants();
    for (const std::string& set : sets) EXPECT_EQ(set_constant(c, set, entry.colouring), "") << set;
    EXPECT_EQ(check_constants(c, entry.colouring, entry.name), "");
    return c;
}

struct Outcome {
    std::string weights;
    std::vector<Image> pauses;
};

Outcome run_on_host(const std::function<std::string()>& run, std::uint32_t seed, std::function<void(int)> on_step = {}) {
    Outcome result;
    MemoryHost::Settings settings{.width = 601, .height = 601, .seed = seed, .keys_after = 700};
    settings.on_pause = [&](const Canvas& canvas, int) { result.pauses.push_back(canvas.snapshot()); };
    if (on_step) settings.on_step = [on_step](const StepReport& r) { on_step(r.N); };
    MemoryHost host(settings);
    install_host(host);
    result.weights = run();
    return result;
}

Outcome engine_run(const Case& c, std::function<void(int)> on_step = {}) {
    const RunnerEntry& entry = *find_program(c.program);
    entry.use_constants(constants_of(entry, c.sets));
    Outcome run = run_on_host([&] { entry.run(); return weights_text(entry.lattice()); }, c.seed, std::move(on_step));
    entry.use_constants(entry.constants());
    return run;
}

Outcome reference(const Case& c, std::function<void(int)> on_step = {}) {
    const RunnerEntry& entry = *find_program(c.program);
    const Constants constants = constants_of(entry, c.sets);
    return run_on_host([&] {
        Weights w = reference_run(program_named(c.program), constants, on_step);
        return weights_text(LatticeView{w.X, w.Y, w.C, w.W[0].data(), w.W[1].data(), w.C == 3 ? w.W[2].data() : nullptr});
    }, c.seed);
}

TEST(Reference, EveryAllowedSetGivesTheReferencesWeightsAndPictures) {
    const Case cases[] = {
        {"planeanim", 7, {"SIGM0=0.5", "SIGM1=0.5"}},                       // the twisted map
        {"planeanim", 3, {"XNEUR=1", "YNEUR=1", "STEPS=40"}},                // one neuron
        {"planeanim", 4, {"STEPS=1"}},
        {"planeanim", 5, {"XNEUR=100", "YNEUR=100", "STEPS=2"}},             // the largest lattice
        {"planeskew", 6, {"ALFAN=10", "SIGMN=7", "STEPS=300"}},              // the floors reached early
        {"planegauss", 8, {"ALFA0=0.12345678901234567890123", "SIGM0=3.00000000000000000001", "STEPS=400"}},
        {"planegauss", 9, {"XNEUR=20", "YNEUR=20", "STEPS=300"}},
        {"solidanim", 10, {"XNEUR=3", "YNEUR=7", "STEPS=60"}},
        {"solidfit", 11, {"XNEUR=12", "YNEUR=4", "STEPS=200", "SIGM1=1e-3", "SIGMN=50"}},
        {"tessfour", 12, {"XNEUR=15", "YNEUR=17", "STEPS=30"}},             // 255 regions
        {"tessnine", 13, {"XNEUR=5", "YNEUR=5", "STEPS=1000"}},
        {"tessnine", 14, {"XNEUR=1", "YNEUR=2", "STEPS=5", "ALFA0=1", "ALFA1=1"}},
        {"chainanim", 15, {"XNEUR=100", "STEPS=300"}},                       // a 100 × 1 chain
        {"chainanim", 16, {"XNEUR=205", "STEPS=20"}},
        {"chainanim", 17, {"XNEUR=1", "STEPS=3"}},
        // Far outside the programs' ranges: a rate of 2 (each neuron thrown past the input),
        // a width so small that only the winner moves, a width so large that all move alike.
        {"planeanim", 18, {"ALFA0=2", "ALFA1=2", "STEPS=10"}},
        {"planeanim", 19, {"SIGM0=1e-2000", "SIGM1=1e-2000", "STEPS=30"}},
        {"planeanim", 20, {"SIGM0=1e2000", "SIGM1=1e2000", "STEPS=30"}},
        {"solidfit", 21, {"ALFA0=1e-4000", "ALFA1=3.7e-4951", "STEPS=30"}},
    };
    for (const Case& c : cases) {
        std::string name = std::string(c.program) + " --seed " + std::to_string(c.seed);
        for (const std::string& s : c.sets) name += " --set " + s;
        SCOPED_TRACE(name);
        const Outcome engine = engine_run(c), expected = reference(c);
        EXPECT_EQ(engine.weights, expected.weights);
        ASSERT_EQ(engine.pauses.size(), expected.pauses.size());
        for (std::size_t k = 0; k < engine.pauses.size(); ++k)
            EXPECT_TRUE(engine.pauses[k] == expected.pauses[k]) << "pause " << k + 1 << ": the pixels differ";
    }
}

// How a run in a process of its own ended: its status, and the last step it finished.
struct Ending {
    int status;
    int last_step;
    bool operator==(const Ending&) const = default;
};

void PrintTo(const Ending& e, std::ostream* out) { *out << "status " << e.status << " after step " << e.last_step; }

Ending in_child(const std::function<void(const std::function<void(int)>&)>& run) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {-1, -1};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        trap_float_faults();
        run([&](int N) {
            if (write(pipe_fds[1], &N, sizeof N) != sizeof N) _exit(99);
        });
        _exit(0);
    }
    close(pipe_fds[1]);
    Ending ending{-1, 0};
    for (int N; read(pipe_fds[0], &N, sizeof N) == sizeof N;) ending.last_step = N;
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return ending;
}

TEST(Reference, ARunThatFaultsEndsWithTheSameErrorAfterTheSameStep) {
#ifdef SOM_UNDER_EMULATION
    GTEST_SKIP() << "a forked child never ends under the emulator";
#endif
    const struct {
        Case run;
        int status;  // the run-time error expected
    } cases[] = {
        {{"planeanim", 1, {"ALFA0=1e2000", "STEPS=10"}}, 205},               // the weights overflow
        {{"solidfit", 2, {"ALFA0=1e4000", "ALFA1=1e4000", "STEPS=10"}}, 205},
        {{"planeanim", 3, {"SIGM0=1e-3000", "SIGM1=1e-3000", "STEPS=5"}}, 200},  // SIGMT² is 0
        {{"chainanim", 4, {"XNEUR=50", "SIGM0=1e-2466", "SIGM1=1e-2466", "STEPS=5"}}, 205},  // D2 / SIGMT² overflows
    };
    for (const auto& c : cases) {
        std::string name = c.run.program;
        for (const std::string& s : c.run.sets) name += " --set " + s;
        SCOPED_TRACE(name);
        const Ending engine = in_child([&](const std::function<void(int)>& on_step) { engine_run(c.run, on_step); });
        const Ending expected = in_child([&](const std::function<void(int)>& on_step) { reference(c.run, on_step); });
        EXPECT_EQ(engine, expected);
        EXPECT_EQ(engine.status, c.status);
    }
}

}  // namespace
}  // namespace som
