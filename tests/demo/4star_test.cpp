// The demo game's rules and drawing, step by step on its own state. Expected
// values are worked out by hand from the game's constants.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "4star.h"
#include "vesk/machine.h"
#include "vesk/machines.h"
#include "vesk/screen.h"

using namespace demo;

namespace {

// The object arrays hold all kinds one after another, ObjectSlots entries for each. An object is
// found at its kind's base plus its slot, as in ObjectX[Enemy + slot].
constexpr int Ship = KindMyship * ObjectSlots;
constexpr int Enemy = KindEnemy * ObjectSlots;
constexpr int EnemyShot = KindEnemyBullet * ObjectSlots;
constexpr int MyShot = KindMyshipBullet * ObjectSlots;

// Pads left out count as released, since each call replaces the state of all four.
void SetPads(uint32_t p1, uint32_t p2 = 0, uint32_t p3 = 0, uint32_t p4 = 0) {
    EmuPadState pads{{p1, p2, p3, p4}};
    VESK4STAR_SetPadState(&pads);
}

// Each test gets a newly initialised game, but the game's state is global: whatever Init does not
// set back has to be put right in SetUp.
class DemoGame : public ::testing::Test {
protected:
    void SetUp() override {
        SkipFrames = 0;
        // The high score outlives Trash and Init, so without this a score from an earlier test
        // would show up in this one.
        VESK4STAR_SetParameter(ParameterHighScore, 0);
        ASSERT_EQ(0, VESK4STAR_Init());
    }
    void TearDown() override {
        VESK4STAR_Trash();
        SkipFrames = 0;
    }
    // Starts a game and leaves the pads released.
    static void Start() {
        // Reset leads to the title, and one step with run held on pad 1 starts the game. That step
        // does not count towards the ship's firing: the test of the fan still needs four more.
        VESK4STAR_Reset();
        SetPads(PadRun);
        Step();
        ASSERT_EQ(0, Demo);
        SetPads(0);
    }
    // A game with nothing in it but the ship.
    static void StartEmpty() {
        Start();
        // Setting the count to 0 is enough to drop the formation, as the game goes by ObjectNum.
        // From now on CheckGameState, and so Step, sees a cleared stage unless a test adds an
        // enemy.
        ObjectNum[KindEnemy] = 0;
    }
    static int AddEnemy(int type, int x, int y) {
        // AddObject appends, so the count before the call is the slot of the new enemy. Its type
        // goes to ObjectVar1; ObjectVar2, the hits, and ObjectVar3, the explosion counter, start
        // at 0. PushObject may later move the enemy to another slot.
        const int slot = ObjectNum[KindEnemy];
        EXPECT_EQ(0, AddObject(KindEnemy, x, y, type, 0, 0));
        return slot;
    }
};

// ---- Title and start -----------------------------------------------------------

TEST_F(DemoGame, TitleStaysUntilRunOnFirstPad) {
    // No pad has been pressed yet, so these steps show that the title does not end by itself.
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_EQ(1, Demo);
    // Other buttons of pad 1, and run on pads 2 to 4, do nothing.
    SetPads(PadButton1 | PadButton2 | PadSelect | PadLeft | PadRight | PadUp | PadDown, PadRun, PadRun, PadRun);
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(1, Demo);
    SetPads(PadRun);
    Step();
    EXPECT_EQ(0, Demo);
    EXPECT_EQ(1, ObjectNum[KindMyship]);
    EXPECT_EQ(32, ObjectNum[KindEnemy]);
    EXPECT_EQ(0, ObjectNum[KindMyshipBullet]);
    EXPECT_EQ(0, ObjectNum[KindEnemyBullet]);
    EXPECT_EQ(MYSHIP_X, ObjectX[Ship]);
    EXPECT_EQ(MYSHIP_Y, ObjectY[Ship]);
    EXPECT_EQ(16, EnemyVX);
}

TEST_F(DemoGame, FormationLayout) {
    // The table checks the first and last slot of each row: two enemies of type 4, six of type 3,
    // eight of type 2 and two rows of eight of type 1, which makes 32. Rows are 32 units apart,
    // and so are the columns of the lower rows: (416 - 192) / 7 = 32. The two of type 4 stand 96
    // apart.
    Start();
    // Slot: type, x, y (half pixels of the formation times 16).
    const struct {
        int slot, type, x, y;
    } cases[] = {
        {0, 4, 256 * 16, 32 * 16},   {1, 4, 352 * 16, 32 * 16},   {2, 3, 224 * 16, 64 * 16},
        {7, 3, 384 * 16, 64 * 16},   {8, 2, 192 * 16, 96 * 16},   {15, 2, 416 * 16, 96 * 16},
        {16, 1, 192 * 16, 128 * 16}, {23, 1, 416 * 16, 128 * 16}, {24, 1, 192 * 16, 160 * 16},
        {31, 1, 416 * 16, 160 * 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.type, ObjectVar1[Enemy + c.slot]) << "slot " << c.slot;
        EXPECT_EQ(c.x, ObjectX[Enemy + c.slot]) << "slot " << c.slot;
        EXPECT_EQ(c.y, ObjectY[Enemy + c.slot]) << "slot " << c.slot;
        EXPECT_EQ(0, ObjectVar2[Enemy + c.slot]);
        EXPECT_EQ(0, ObjectVar3[Enemy + c.slot]);
    }
}

TEST_F(DemoGame, StartKeepsHighScoreAndClearsTheRest) {
    Start();
    Score = 5000;
    Step();   // the high score takes the score at the next step
    EXPECT_EQ(5000, HighScore);
    // Values other than 0, so that the zeros expected after GameStart can only come from
    // GameStart.
    Time = 99;
    ClearCounts = 3;
    ClearBonus = 7;
    GameStart();
    EXPECT_EQ(0, Score);
    EXPECT_EQ(0, Time);
    EXPECT_EQ(0, ClearCounts);
    EXPECT_EQ(0, ClearBonus);
    EXPECT_EQ(5000, HighScore);
    EXPECT_EQ(5000, VESK4STAR_GetParameter(ParameterHighScore));
}

// ---- The ship ---------------------------------------------------------------------

TEST_F(DemoGame, ShipMovesAndIsClamped) {
    // A step moves the ship by 32 and x is then held within 512 to 9,184: 530 - 32 = 498 becomes
    // 512, and 9,170 + 32 = 9,202 becomes 9,184. Left and right together cancel out, and the other
    // buttons do not move it.
    const struct {
        int x;
        uint32_t pad;
        int expected;
    } cases[] = {
        {5120, PadLeft, 5088},  {5120, PadRight, 5152}, {5120, PadLeft | PadRight, 5120},
        {512, PadLeft, 512},    {530, PadLeft, 512},    {9184, PadRight, 9184},
        {9170, PadRight, 9184}, {5120, PadUp | PadDown | PadButton1, 5120},
    };
    for (const auto& c : cases) {
        // Every case starts a new game, so the steps of earlier cases do not add up to a shot.
        StartEmpty();
        ObjectX[Ship] = c.x;
        ObjectY[Ship] = 1;   // y is put back every step
        SetPads(c.pad);
        MoveMyship();
        EXPECT_EQ(c.expected, ObjectX[Ship]) << "from " << c.x << " pad " << c.pad;
        EXPECT_EQ(MYSHIP_Y, ObjectY[Ship]);
        EXPECT_EQ(1, ObjectPattern[Ship]);
    }
}

// The ship counts steps and fires on every fourth. The check at step 8 expects ten shots, which
// holds because the first fan is still in the field: after five moves its straight shot is at
// 5,120 - 5 x 64 = 4,800.
TEST_F(DemoGame, FanOfFiveShotsEveryFourthStep) {
    StartEmpty();
    for (int step = 1; step <= 3; ++step) {
        Step();
        EXPECT_EQ(0, ObjectNum[KindMyshipBullet]) << "step " << step;
    }
    Step();
    ASSERT_EQ(5, ObjectNum[KindMyshipBullet]);
    // In this order, and already moved once in the step that fired them.
    const int speeds[5][2] = {{0, -64}, {22, -60}, {41, -49}, {-22, -60}, {-41, -49}};
    // All five directions are nearly equally fast: 22 x 22 + 60 x 60 = 4,084 and 41 x 41 + 49 x 49
    // = 4,082, against 64 x 64 = 4,096.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(speeds[i][0], ObjectVar1[MyShot + i]);
        EXPECT_EQ(speeds[i][1], ObjectVar2[MyShot + i]);
        EXPECT_EQ(MYSHIP_X + speeds[i][0], ObjectX[MyShot + i]);
        EXPECT_EQ(MYSHIP_Y + speeds[i][1], ObjectY[MyShot + i]);
    }
    for (int step = 5; step <= 7; ++step) {
        Step();
        EXPECT_EQ(5, ObjectNum[KindMyshipBullet]) << "step " << step;
    }
    Step();
    EXPECT_EQ(10, ObjectNum[KindMyshipBullet]);
}

TEST_F(DemoGame, ShipShotsLeaveAtTheLimits) {
    // The limits are judged after the move. A shot goes at x 512 or less (530 - 18), at x 9,696 or
    // more (9,690 + 6) and at y -960 or less (-896 - 64); one unit inside each limit it stays.
    const struct {
        int x, y, vx, vy;
        bool deleted;
    } cases[] = {
        {530, 0, -18, 0, true},       {531, 0, -18, 0, false},     {9690, 0, 6, 0, true},
        {9689, 0, 6, 0, false},       {5000, -896, 0, -64, true},  {5000, -895, 0, -64, false},
        {5000, 5120, 41, -49, false},
    };
    for (const auto& c : cases) {
        StartEmpty();
        ASSERT_EQ(0, AddObject(KindMyshipBullet, c.x, c.y, c.vx, c.vy, 0));
        MoveMyshipBullet();
        // The move only marks the shot, which keeps its slot and its new position until
        // PushObject. That is why both can still be read below.
        EXPECT_EQ(c.deleted ? 1 : 0, ObjectDeleted[MyShot]) << c.x << "," << c.y;
        EXPECT_EQ(c.x + c.vx, ObjectX[MyShot]);
        EXPECT_EQ(c.y + c.vy, ObjectY[MyShot]);
    }
}

TEST_F(DemoGame, ShotAnimationPhases) {
    // Three shots of each kind are needed because only slot 0 carries the animation on. The others
    // take slot 0's pattern before it advances, so they run one step behind: when slot 0 shows 3,
    // slot 2 still shows 2.
    StartEmpty();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, AddObject(KindMyshipBullet, 5000, 3000, 0, -1, 0));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, AddObject(KindEnemyBullet, 5000, 3000, 0, 1, 0));
    // Slot 0 advances after the others took its phase.
    const int mine[] = {2, 3, 4, 2, 3};
    const int theirs[] = {17, 18, 19, 17, 18};
    // Slot 0 has pattern 0 until its first move, and that is what the others take in the first
    // step.
    int before = 0, enemyBefore = 0;
    for (int step = 0; step < 5; ++step) {
        MoveMyshipBullet();
        MoveEnemyBullet();
        EXPECT_EQ(mine[step], ObjectPattern[MyShot]);
        EXPECT_EQ(before, ObjectPattern[MyShot + 2]);
        EXPECT_EQ(theirs[step], ObjectPattern[EnemyShot]);
        EXPECT_EQ(enemyBefore, ObjectPattern[EnemyShot + 1]);
        before = mine[step];
        enemyBefore = theirs[step];
    }
}

// ---- Enemies ------------------------------------------------------------------------

TEST_F(DemoGame, EnemyPatternsCycleByType) {
    // The first pattern is 3 x type + 1, so type 3 begins at 10. Three more follow, and then the
    // cycle goes back to the second pattern, not the first: 10, 11, 12, 13, 11.
    const struct {
        int type;
        int patterns[5];
    } cases[] = {
        {1, {4, 5, 6, 7, 5}}, {2, {7, 8, 9, 10, 8}}, {3, {10, 11, 12, 13, 11}}, {4, {13, 14, 15, 16, 14}},
    };
    for (const auto& c : cases) {
        StartEmpty();
        AddEnemy(c.type, 5000, 3000);
        for (int step = 0; step < 5; ++step) {
            MoveEnemy();
            EXPECT_EQ(c.patterns[step], ObjectPattern[Enemy]) << "type " << c.type << " step " << step;
        }
    }
}

TEST_F(DemoGame, FormationTurnsAtItsEdges) {
    // The edge is tested before the enemies move. An enemy thus reaches 2,048 in one step and
    // turns in the next, and the step down of 256 is made only in the step that turns.
    StartEmpty();
    AddEnemy(1, 2064, 1000);
    EnemyVX = -16;
    MoveEnemy();   // 2,064 > 2,048: no turn yet
    EXPECT_EQ(2048, ObjectX[Enemy]);
    EXPECT_EQ(1000, ObjectY[Enemy]);
    MoveEnemy();   // at 2,048: turn and step down
    EXPECT_EQ(16, EnemyVX);
    EXPECT_EQ(256, EnemyVY);
    EXPECT_EQ(2064, ObjectX[Enemy]);
    EXPECT_EQ(1256, ObjectY[Enemy]);
    MoveEnemy();
    EXPECT_EQ(0, EnemyVY);
    EXPECT_EQ(1256, ObjectY[Enemy]);

    // The right edge, judged by the rightmost live enemy.
    StartEmpty();
    // This enemy is far from either edge. It turns because its neighbour has reached 7,680, so the
    // formation moves as one: 4,000 - 16 = 3,984.
    AddEnemy(1, 4000, 1000);
    AddEnemy(1, 7680, 1000);
    EnemyVX = 16;
    MoveEnemy();
    EXPECT_EQ(-16, EnemyVX);
    EXPECT_EQ(3984, ObjectX[Enemy]);

    // Exploding enemies do not count, and with no live enemy nothing turns.
    StartEmpty();
    // At x 100 a live enemy would be well past the left edge; a counter above 0 in ObjectVar3
    // marks it as exploding.
    const int slot = AddEnemy(1, 100, 1000);
    ObjectVar3[Enemy + slot] = 5;
    EnemyVX = 16;
    MoveEnemy();
    EXPECT_EQ(16, EnemyVX);
    EXPECT_EQ(0, EnemyVY);
}

TEST_F(DemoGame, HitsNeededAndScoreByType) {
    // Time 1: multiplier (600 - 1) / 60 = 9; score 9 x 2^type x 50.
    const struct {
        int type, hits, score;
    } cases[] = {{1, 4, 900}, {2, 5, 1800}, {3, 6, 3600}, {4, 6, 7200}};
    for (const auto& c : cases) {
        // Each type starts in a new game, so Score is 0 and the hits of one type do not reach the
        // next.
        StartEmpty();
        Time = 1;
        const int slot = AddEnemy(c.type, 5000, 3000);
        // All hits but the last only raise ObjectVar2. For type 1 these are three, and the fourth
        // starts the explosion.
        for (int hit = 1; hit < c.hits; ++hit) {
            DestroyEnemy(slot);
            EXPECT_EQ(0, ObjectVar3[Enemy + slot]);
            EXPECT_EQ(hit, ObjectVar2[Enemy + slot]);
        }
        EXPECT_EQ(0, Score);
        // The last hit sets ObjectVar3 to 1 and gives ObjectVar2 a new meaning: it now holds the
        // multiplier, here 9 and no longer the hits. Type 4 scores 9 x 16 x 50 = 7,200.
        DestroyEnemy(slot);
        EXPECT_EQ(1, ObjectVar3[Enemy + slot]) << "type " << c.type;
        EXPECT_EQ(9, ObjectVar2[Enemy + slot]);
        EXPECT_EQ(c.score, Score);
        DestroyEnemy(slot);   // an exploding enemy takes no more hits
        EXPECT_EQ(c.score, Score);
        EXPECT_EQ(9, ObjectVar2[Enemy + slot]);
    }
}

TEST_F(DemoGame, MultiplierFallsWithTime) {
    // The multiplier is (600 - time) / 60 rounded down, but at least 1. At 60 it is 540 / 60 = 9,
    // at 61 it is 539 / 60 = 8, at 541 the division gives 0 and is raised to 1, and past 600 it
    // stays at 1.
    const struct {
        int time, multiplier;
    } cases[] = {{1, 9}, {60, 9}, {61, 8}, {300, 5}, {539, 1}, {540, 1}, {541, 1}, {600, 1}, {5000, 1}};
    for (const auto& c : cases) {
        StartEmpty();
        Time = c.time;
        const int slot = AddEnemy(1, 5000, 3000);
        for (int hit = 0; hit < 4; ++hit)
            DestroyEnemy(slot);
        EXPECT_EQ(c.multiplier, ObjectVar2[Enemy + slot]) << "time " << c.time;
        // For type 1 the score is multiplier x 2 x 50, hence the factor 100.
        EXPECT_EQ(c.multiplier * 100, Score);
    }
}

// The burst's speeds: the listed fan directions are the toua pairs halved
// (toward zero), and the straight shot keeps ENEMYBUL_SPEED. The other reading
// (halving the listed values once more) would contradict ENEMYBUL_SPEED being
// the speed of the straight-down enemy shot.
TEST_F(DemoGame, BurstSpeedsReading) {
    // The slanted shots are the ship's fan halved and turned downwards: (22, 60) gives (11, 30),
    // and (41, 49) gives (20, 24), the halves being cut. Types 2 and 4 send the same seven shots
    // and differ in how often they do so.
    const struct {
        int type;
        std::vector<std::pair<int, int>> speeds;
        int bursts;
    } cases[] = {
        {1, {{0, 32}, {11, 30}, {20, 24}, {-11, 30}, {-20, 24}}, 2},
        {2, {{27, 16}, {-27, 16}, {0, 32}, {11, 30}, {20, 24}, {-11, 30}, {-20, 24}}, 2},
        {3, {{31, 11}, {-31, 11}, {27, 16}, {-27, 16}, {0, 32}, {11, 30}, {20, 24}, {-11, 30}, {-20, 24}}, 2},
        {4, {{27, 16}, {-27, 16}, {0, 32}, {11, 30}, {20, 24}, {-11, 30}, {-20, 24}}, 10},
    };
    for (const auto& c : cases) {
        StartEmpty();
        const int slot = AddEnemy(c.type, 5000, 3000);
        // Puts the enemy into the state that a last hit at time 1 leaves behind, without having to
        // hit it.
        ObjectVar3[Enemy + slot] = 1;
        ObjectVar2[Enemy + slot] = 9;
        MoveEnemy();   // c = 1: no burst yet
        EXPECT_EQ(0, ObjectNum[KindEnemyBullet]);
        MoveEnemy();   // c = 2: the first burst
        const int perBurst = static_cast<int>(c.speeds.size());
        ASSERT_EQ(perBurst, ObjectNum[KindEnemyBullet]) << "type " << c.type;
        for (int i = 0; i < perBurst; ++i) {
            EXPECT_EQ(c.speeds[i].first, ObjectVar1[EnemyShot + i]) << "type " << c.type << " shot " << i;
            EXPECT_EQ(c.speeds[i].second, ObjectVar2[EnemyShot + i]) << "type " << c.type << " shot " << i;
            // The shots still sit on the enemy: MoveEnemy creates them, and moving them is left to
            // MoveEnemyBullet, which this test never calls. For the same reason none leaves the
            // field, and the counts of all bursts add up.
            EXPECT_EQ(5000, ObjectX[EnemyShot + i]);
            EXPECT_EQ(3000, ObjectY[EnemyShot + i]);
        }
        // Through the rest of the explosion (c up to 80) the count of bursts.
        int steps = 2;
        while (ObjectDeleted[Enemy + slot] == 0) {
            MoveEnemy();
            ++steps;
        }
        EXPECT_EQ(80, steps) << "the explosion lasts 80 steps";
        EXPECT_EQ(81, ObjectVar3[Enemy + slot]);
        // For type 4 this comes to 10 x 7 = 70 shots.
        EXPECT_EQ(c.bursts * perBurst, ObjectNum[KindEnemyBullet]) << "type " << c.type;
    }
}

TEST_F(DemoGame, ExplosionPatterns) {
    // Explosion counter before the step -> pattern after it.
    const struct {
        // With n = counter + 1, type 1 shows n / 2 + 19 rounded down, up to n = 17 (17 / 2 + 19 =
        // 27), and nothing from 18 on. The type 4 rows repeat every 16 steps: 13 gives 14 / 2 + 19
        // = 26, 15 gives 16 mod 16 = 0 and so 19, and 79 gives 80 mod 16 = 0 and so 19 again.
        int type, counter, pattern;
    } cases[] = {
        {1, 1, 20}, {1, 2, 20}, {1, 3, 21}, {1, 15, 27}, {1, 16, 27}, {1, 17, 0}, {1, 79, 0},
        {4, 1, 20}, {4, 13, 26}, {4, 15, 19}, {4, 16, 19}, {4, 17, 20}, {4, 79, 19},
    };
    for (const auto& c : cases) {
        StartEmpty();
        const int slot = AddEnemy(c.type, 5000, 3000);
        // Sets the counter directly, so a late phase can be tested with a single step.
        ObjectVar3[Enemy + slot] = c.counter;
        MoveEnemy();
        EXPECT_EQ(c.pattern, ObjectPattern[Enemy + slot]) << "type " << c.type << " counter " << c.counter;
        EXPECT_EQ(c.counter + 1, ObjectVar3[Enemy + slot]);
        EXPECT_EQ(5000, ObjectX[Enemy + slot]) << "exploding enemies stay where they are";
    }
}

TEST_F(DemoGame, EnemiesOutsideTheFieldAreRemoved) {
    // Exploding enemies stand still, so the test sees the bounds themselves.
    const struct {
        // An enemy stays only while x lies strictly between 0 and 10,240 and y strictly between 0
        // and 6,400. Each limit is tried on its exact value and one unit inside.
        int x, y;
        bool removed;
    } cases[] = {
        {0, 1000, true},    {1, 1000, false},    {10240, 1000, true}, {10239, 1000, false},
        {5000, 0, true},    {5000, 1, false},    {5000, 6400, true},  {5000, 6399, false},
        {-5, 7000, true},
    };
    for (const auto& c : cases) {
        StartEmpty();
        const int slot = AddEnemy(1, c.x, c.y);
        ObjectVar3[Enemy + slot] = 20;   // no burst at this count
        MoveEnemy();
        EXPECT_EQ(c.removed ? 1 : 0, ObjectDeleted[Enemy + slot]) << c.x << "," << c.y;
        EXPECT_EQ(0, ObjectNum[KindEnemyBullet]);
    }
    // The bottom: an enemy that steps down past y 6,400 at a turn is gone.
    StartEmpty();
    // Standing on the left edge, the enemy turns at once and drops by 256: 6,143 + 256 = 6,399 is
    // still inside, while the 6,144 of the next case reaches 6,400 and is removed.
    AddEnemy(1, 2048, 6143);
    EnemyVX = -16;
    MoveEnemy();
    EXPECT_EQ(6399, ObjectY[Enemy]);
    EXPECT_EQ(0, ObjectDeleted[Enemy]);
    StartEmpty();
    AddEnemy(1, 2048, 6144);
    EnemyVX = -16;
    MoveEnemy();
    EXPECT_EQ(6400, ObjectY[Enemy]);
    EXPECT_EQ(1, ObjectDeleted[Enemy]);
    // CheckGameState goes by the number of enemies, which falls only when the marked one is
    // compacted away.
    PushObject();
    EXPECT_EQ(0, ObjectNum[KindEnemy]);
    // With every enemy gone the stage counts as cleared.
    Time = 700;
    CheckGameState();
    EXPECT_EQ(1, ClearCounts);
    EXPECT_EQ(20000, ClearBonus);
}

// ---- Collisions ----------------------------------------------------------------------

TEST_F(DemoGame, EnemyShotHitsShipWithinSize) {
    // A hit needs both distances to be under 64; at exactly 64 in one direction the shot misses,
    // even if the other distance is 0.
    const struct {
        int dx, dy;
        bool hit;
    } cases[] = {{0, 0, true},   {63, 63, true},  {-63, -63, true}, {64, 0, false},
                 {0, 64, false}, {-64, 0, false}, {0, -64, false}};
    for (const auto& c : cases) {
        StartEmpty();
        ASSERT_EQ(0, AddObject(KindEnemyBullet, MYSHIP_X + c.dx, MYSHIP_Y + c.dy, 0, 0, 0));
        CheckMyship();
        // A hit starts the ship's explosion by setting ObjectVar3 to 1 and uses up the shot, so
        // the two results go together.
        EXPECT_EQ(c.hit ? 1 : 0, ObjectVar3[Ship]) << c.dx << "," << c.dy;
        EXPECT_EQ(c.hit ? 1 : 0, ObjectDeleted[EnemyShot]);
    }
    // Enemies themselves never hurt the ship.
    StartEmpty();
    // Placed exactly on the ship, where a shot would certainly hit; both collision checks are run
    // to show that neither reacts.
    AddEnemy(1, MYSHIP_X, MYSHIP_Y);
    CheckMyship();
    CheckEnemy();
    EXPECT_EQ(0, ObjectVar3[Ship]);
}

TEST_F(DemoGame, ShipShotHitsEnemyWithinSize) {
    // The same rule as for the ship with a larger size: both distances must be under 256.
    const struct {
        int dx, dy;
        bool hit;
    } cases[] = {{255, 255, true}, {-255, -255, true}, {256, 0, false}, {0, -256, false}};
    for (const auto& c : cases) {
        StartEmpty();
        AddEnemy(1, 5000, 3000);
        ASSERT_EQ(0, AddObject(KindMyshipBullet, 5000 + c.dx, 3000 + c.dy, 0, 0, 0));
        CheckEnemy();
        EXPECT_EQ(c.hit ? 1 : 0, ObjectVar2[Enemy]) << c.dx << "," << c.dy;
        EXPECT_EQ(c.hit ? 1 : 0, ObjectDeleted[MyShot]);
    }
}

// Reading chosen: a shot marked deleted earlier in the same step still counts
// until the next compaction, so one shot overlapping two live enemies hits both.
TEST_F(DemoGame, OneShotHitsEveryLiveEnemyItOverlapsInOneStep) {
    // The shot at 5,150 is 150 away from both enemies, well under 256. After the first hit it is
    // only marked deleted, and CheckEnemy still compares it with the second enemy.
    StartEmpty();
    AddEnemy(1, 5000, 3000);
    AddEnemy(1, 5300, 3000);
    ASSERT_EQ(0, AddObject(KindMyshipBullet, 5150, 3000, 0, 0, 0));
    CheckEnemy();
    EXPECT_EQ(1, ObjectVar2[Enemy]);
    EXPECT_EQ(1, ObjectVar2[Enemy + 1]);
    EXPECT_EQ(1, ObjectDeleted[MyShot]);
}

TEST_F(DemoGame, ShotsPassThroughAnEnemyOnceItExplodes) {
    StartEmpty();
    Time = 1;
    const int slot = AddEnemy(1, 5000, 3000);
    // A type 1 enemy needs four hits, so the first two shots supply the third and fourth. By the
    // time the shot in slot 2 is compared, the enemy is exploding, and the shot is neither used up
    // nor counted.
    ObjectVar2[Enemy + slot] = 2;   // two hits taken; two shots of this step hit it
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, AddObject(KindMyshipBullet, 5000, 3000, 0, 0, 0));
    CheckEnemy();
    EXPECT_EQ(1, ObjectVar3[Enemy + slot]) << "the fourth hit destroys it";
    EXPECT_EQ(1, ObjectDeleted[MyShot + 0]);
    EXPECT_EQ(1, ObjectDeleted[MyShot + 1]);
    EXPECT_EQ(0, ObjectDeleted[MyShot + 2]) << "the third shot passes through the explosion";
    EXPECT_EQ(900, Score);
}

// ---- Game state ------------------------------------------------------------------------

TEST_F(DemoGame, ShipExplodesThenTitleOnceTheLastEnemyShotHasGone) {
    // Covers the whole end of a game: the ship burns out over 16 steps, and the title returns only
    // when no ship and no enemy shot is left.
    StartEmpty();
    ObjectVar3[Ship] = 1;
    for (int step = 1; step <= 16; ++step) {
        MoveMyship();
        // Two steps share a pattern: step 1 shows 1 / 2 + 19 = 19, steps 2 and 3 show 20, and step
        // 16 shows 27.
        EXPECT_EQ((step) / 2 + 19, ObjectPattern[Ship]) << "step " << step;
        EXPECT_EQ(step == 16 ? 1 : 0, ObjectDeleted[Ship]) << "step " << step;
    }
    EXPECT_EQ(0, ObjectNum[KindMyshipBullet]) << "an exploding ship does not fire";
    PushObject();
    EXPECT_EQ(0, ObjectNum[KindMyship]);

    ASSERT_EQ(0, AddObject(KindEnemyBullet, 5000, 6000, 0, 32, 0));
    // Without an enemy the stage would count as cleared, and the way back to the title would be a
    // different one.
    AddEnemy(1, 5000, 3000);
    CheckGameState();
    EXPECT_EQ(0, Demo) << "an enemy shot is still on its way";
    Step();   // the shot reaches 6,032 ... still there
    Step();   // 6,064
    Step();   // 6,096
    EXPECT_EQ(0, Demo);
    Step();   // 6,128: removed
    EXPECT_EQ(0, ObjectNum[KindEnemyBullet]);
    EXPECT_EQ(0, Demo);
    // The step that removes the last shot does not change to the title itself; the one after it
    // does.
    Step();
    EXPECT_EQ(1, Demo);
}

TEST_F(DemoGame, ClearBonus) {
    const struct {
        // The bonus is 20,000 plus 100 for each unit of time left before 600: at 100 it is 500 x
        // 100 + 20,000 = 70,000, at 599 it is 20,100, and from 600 on only the 20,000 remain.
        int time, bonus;
    } cases[] = {{100, 70000}, {599, 20100}, {600, 20000}, {601, 20000}, {1000, 20000}};
    for (const auto& c : cases) {
        StartEmpty();
        Time = c.time;
        Score = 1000;
        CheckGameState();
        EXPECT_EQ(c.bonus, ClearBonus) << "time " << c.time;
        EXPECT_EQ(1000 + c.bonus, Score);
        EXPECT_EQ(c.time, Time) << "time stands still without enemies";
        // CheckGameState runs in every step, so a cleared stage is seen again and again. The bonus
        // must go into the score at the first sight only.
        CheckGameState();
        EXPECT_EQ(1000 + c.bonus, Score) << "added once";
    }
}

TEST_F(DemoGame, ClearDisplayLasts301FramesThenTitle) {
    StartEmpty();
    ObjectVar3[Ship] = 0;
    int steps = 0;
    // The limit of 1,000 ends the loop even if the title never comes back; the exact count below
    // would then fail.
    while (Demo == 0 && steps < 1000) {
        // Keep the ship's own shots out of the way: they do not matter to the clear.
        Step();
        ++steps;
    }
    // The first step already finds no enemies and brings ClearCounts to 1. The text stands while
    // the count is 1 to 301, and step 302 changes to the title.
    EXPECT_EQ(302, steps);
    EXPECT_EQ(1, Demo);
    EXPECT_EQ(302, ClearCounts);
}

TEST_F(DemoGame, ObjectKindHoldsAtMost298) {
    StartEmpty();
    for (int i = 0; i < 298; ++i)
        ASSERT_EQ(0, AddObject(KindEnemyBullet, i, 0, 0, 0, 0));
    // A full kind refuses the object with -1 and leaves the count as it was, so code that adds
    // shots must expect a shot not to appear.
    EXPECT_EQ(-1, AddObject(KindEnemyBullet, 0, 0, 0, 0, 0));
    EXPECT_EQ(298, ObjectNum[KindEnemyBullet]);
}

TEST_F(DemoGame, CompactionMovesTheLastIntoEachGap) {
    StartEmpty();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(0, AddObject(KindEnemyBullet, 100 + i, 0, 0, 0, 0));
    // Deletes a slot in the middle and also the last one. The last, 104, can't fill the gap as it
    // is deleted itself, so 103 moves into slot 1 and the result is 100, 103, 102. The order is
    // not kept, and a slot number noted before PushObject may belong to another object afterwards.
    ObjectDeleted[EnemyShot + 1] = 1;
    ObjectDeleted[EnemyShot + 4] = 1;
    PushObject();
    ASSERT_EQ(3, ObjectNum[KindEnemyBullet]);
    EXPECT_EQ(100, ObjectX[EnemyShot + 0]);
    EXPECT_EQ(103, ObjectX[EnemyShot + 1]);
    EXPECT_EQ(102, ObjectX[EnemyShot + 2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, ObjectDeleted[EnemyShot + i]);
}

TEST_F(DemoGame, EnemyShotsBounceAndLeaveAtTheBottom) {
    StartEmpty();
    // Three shots for three rules. The first reaches x 510 and has its sideways speed reversed,
    // though x itself is not put back to the edge. The second reaches 9,696 and 6,112 in one step,
    // so it is reversed and removed as well. The third ends at 6,111, one unit above the bottom
    // limit.
    ASSERT_EQ(0, AddObject(KindEnemyBullet, 520, 1000, -10, 5, 0));
    ASSERT_EQ(0, AddObject(KindEnemyBullet, 9690, 6100, 6, 12, 0));
    ASSERT_EQ(0, AddObject(KindEnemyBullet, 5000, 6099, 0, 12, 0));
    MoveEnemyBullet();
    EXPECT_EQ(510, ObjectX[EnemyShot]);
    EXPECT_EQ(10, ObjectVar1[EnemyShot]);
    EXPECT_EQ(0, ObjectDeleted[EnemyShot]);
    EXPECT_EQ(9696, ObjectX[EnemyShot + 1]);
    EXPECT_EQ(-6, ObjectVar1[EnemyShot + 1]);
    EXPECT_EQ(1, ObjectDeleted[EnemyShot + 1]);   // 6,112
    EXPECT_EQ(0, ObjectDeleted[EnemyShot + 2]);   // 6,111
}

// ---- Entry points -------------------------------------------------------------------------

TEST_F(DemoGame, EntryPoints) {
    // The demo game has no saved states, and both calls report failure.
    EXPECT_EQ(-1, VESK4STAR_Load());
    EXPECT_EQ(-1, VESK4STAR_Save());
    SetPads(0x11, 0x22, 0x33, 0x44);
    for (int player = 0; player < 4; ++player)
        EXPECT_EQ(0x11 * (player + 1), ObjectVar1[Ship + player]) << "whether or not the ships exist";
    Start();
    EXPECT_EQ(0, Demo);
    VESK4STAR_Reset();
    EXPECT_EQ(1, Demo);

    VESK4STAR_SetParameter(ParameterHighScore, 777);
    EXPECT_EQ(777, VESK4STAR_GetParameter(ParameterHighScore));
    // An unknown parameter is ignored: setting 5 has no effect, and reading it in the loop below
    // gives 0.
    VESK4STAR_SetParameter(5, 1);
    for (int id : {0, 1, 3, 5, 8, -4})
        EXPECT_EQ(0, VESK4STAR_GetParameter(id)) << id;
    // The high score outlives the machine.
    VESK4STAR_Trash();
    // A second Trash with no Init in between must do no harm; TearDown makes a further call after
    // the Init below.
    VESK4STAR_Trash();
    ASSERT_EQ(0, VESK4STAR_Init());
    EXPECT_EQ(777, VESK4STAR_GetParameter(ParameterHighScore));
    EXPECT_EQ(1, Demo);
}

// ---- Drawing -----------------------------------------------------------------------------

// The buffer after painting `glyph` at (x, y) with `colour` by the font's own rule.
void PaintGlyph(std::vector<uint8_t>& buffer, int x, int y, int glyph, int colour) {
    // Works out the expected pixels apart from the game's own drawing code, so the two can be
    // compared. Value 0 is transparent and leaves the buffer as it is. `colour` must have its two
    // low bits clear, because the value is put into them: 36 with value 3 gives 39.
    for (int r = 0; r < 8; ++r)
        for (int i = 0; i < 8; ++i) {
            // Each row of a glyph holds eight pixels of two bits, the leftmost in the lowest bits:
            // a row of 0x000D gives 1 for pixel 0 and 3 for pixel 1.
            const int value = (Fonts[glyph * 8 + r] >> (2 * i)) & 3;
            if (value != 0)
                buffer[(y + r) * BufferPitch + x + i] = static_cast<uint8_t>(colour | value);
        }
}

void PaintText(std::vector<uint8_t>& buffer, int x, int y, const char* text, int colour) {
    // Characters are 8 pixels apart. The cast keeps codes above 127 from becoming negative indexes
    // into the font where char is signed.
    for (; *text != 0; ++text, x += 8)
        PaintGlyph(buffer, x, y, static_cast<unsigned char>(*text), colour);
}

// Every pixel the glyph sets is in the buffer.
::testing::AssertionResult GlyphAt(int x, int y, int glyph, int colour) {
    // Looks only at the pixels the glyph sets, so it works over the background and the stars; it
    // does not notice extra pixels drawn in the gaps.
    for (int r = 0; r < 8; ++r)
        for (int i = 0; i < 8; ++i) {
            const int value = (Fonts[glyph * 8 + r] >> (2 * i)) & 3;
            if (value != 0 && BGBuf[(y + r) * BufferPitch + x + i] != (colour | value))
                return ::testing::AssertionFailure() << "glyph " << glyph << " at (" << x << ", " << y << ")";
        }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult TextAt(int x, int y, const char* text, int colour) {
    for (; *text != 0; ++text, x += 8) {
        ::testing::AssertionResult result = GlyphAt(x, y, static_cast<unsigned char>(*text), colour);
        // An AssertionResult counts as false when it is a failure. Returning the first one keeps
        // its message, which names the glyph and its position.
        if (!result)
            return result;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(DemoGame, TitleFrameIsExactlyItsTexts) {
    HighScore = 1234567;
    // Fills the buffer with a value the title never uses. The comparison covers every byte, so the
    // frame must also have cleared all that is not text, margins included.
    std::memset(BGBuf, 0x77, BufferPitch * BufferRows);
    MakeImage4star();
    std::vector<uint8_t> expected(BufferPitch * BufferRows, 0);
    PaintText(expected, 128, 152, "Press RUN Button", 0);
    PaintText(expected, 112, 48, "High Score ", 0);
    PaintText(expected, 216, 48, "1234567", 0);
    EXPECT_EQ(0, std::memcmp(expected.data(), BGBuf, expected.size()));
}

TEST_F(DemoGame, PlayFrameBackgroundBands) {
    StartEmpty();
    // Takes the ship away so that its sprite can't cover a tested pixel.
    ObjectNum[KindMyship] = 0;
    std::memset(BGBuf, 0x77, BufferPitch * BufferRows);
    MakeImage4star();
    // Row -> palette index, at column 33 where no star or text falls.
    const struct {
        int row, index;
    } cases[] = {{31, 0x77},  {32, 128}, {38, 128}, {39, 129}, {46, 129}, {47, 130}, {151, 143},
                 {152, 144}, {263, 158}, {264, 159}, {271, 159}, {272, 0x77}};
    for (const auto& c : cases)
        EXPECT_EQ(c.index, BGBuf[c.row * BufferPitch + 33]) << "row " << c.row;
    // Whole rows are painted, margins included.
    EXPECT_EQ(128, BGBuf[32 * BufferPitch + 0]);
    EXPECT_EQ(159, BGBuf[271 * BufferPitch + 399]);
}

TEST_F(DemoGame, StarsScroll) {
    StartEmpty();
    ObjectNum[KindMyship] = 0;
    star = 0;
    MakeImage4star();
    EXPECT_EQ(1, star);
    // Star: p = (star x speed / 2 + sy) mod 80; drawn at row 32 + k + p, column 32 + 2 sx + 160 j.
    const struct {
        // Star s has colour 160 + s. The picture of 320 x 240 is covered with tiles of 160 x 80,
        // so each star appears six times, twice across and three times down.
        int star, p, column, colour;
    } cases[] = {{0, 43, 46, 160}, {4, 57, 184, 164}, {9, 21, 140, 169}};
    for (const auto& c : cases)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k <= 160; k += 80)
                EXPECT_EQ(c.colour, BGBuf[(32 + k + c.p) * BufferPitch + c.column + 160 * j])
                    << "star " << c.star << " j " << j << " k " << k;

    const struct {
        // The counter goes up by one per drawn frame, and from 321 on 320 is taken off: 321 gives
        // 2 and 400 gives 81. A negative value is treated as 0. The stars do not jump at the wrap,
        // since 320 x speed / 2 is a multiple of the 80 rows after which the pattern repeats.
        int before, after;
    } counter[] = {{-5, 1}, {0, 1}, {319, 320}, {320, 321}, {321, 2}, {400, 81}};
    for (const auto& c : counter) {
        star = c.before;
        MakeImage4star();
        EXPECT_EQ(c.after, star) << "from " << c.before;
    }
}

TEST_F(DemoGame, ScoreTimeAndClearTexts) {
    StartEmpty();
    ObjectNum[KindMyship] = 0;
    // One digit more than the score has room for, so only the last seven are shown: 2345678.
    Score = 12345678;
    // The time is shown in seconds at 60 steps each: 3,725 is 62 x 60 + 5, and the 5 left over
    // give 5 x 100 / 60 = 8 hundredths, hence 0062.08.
    Time = 3725;
    // Any count above 0 stands for a cleared stage and brings up the CLEAR text with the bonus
    // below it.
    ClearCounts = 1;
    ClearBonus = 20000;
    MakeImage4star();
    EXPECT_TRUE(TextAt(64, 40, "Score ", 0));
    EXPECT_TRUE(TextAt(112, 40, "2345678", 0));
    EXPECT_TRUE(TextAt(224, 40, "Time ", 0));
    EXPECT_TRUE(TextAt(264, 40, "0062.08", 0));
    EXPECT_TRUE(TextAt(168, 144, "CLEAR", 0));
    EXPECT_TRUE(TextAt(168, 160, "20000", 36));
}

TEST_F(DemoGame, SpritesAndTheMultiplierMark) {
    StartEmpty();
    // The ship at (5,120, 5,120): x' = y' = 160.
    ObjectPattern[Ship] = 1;
    // A negative y checks the rounding: -40 / 32 must give -1, not -2. The shot is a single glyph
    // set 4 pixels further in than a large sprite: 3,200 / 32 + 28 = 128 and -1 + 58 = 57.
    ASSERT_EQ(0, AddObject(KindMyshipBullet, 3200, -40, 0, 0, 0));   // y' = -1 (toward zero)
    ObjectPattern[MyShot] = 2;
    const int slot = AddEnemy(2, 4000, 2000);                        // x' = 125, y' = 62
    ObjectPattern[Enemy + slot] = 0;                                 // nothing drawn but the mark
    // With the explosion counter above 0 the value in ObjectVar2 is a multiplier, and it is drawn
    // as "x9" at the enemy's place.
    ObjectVar3[Enemy + slot] = 7;
    ObjectVar2[Enemy + slot] = 9;
    MakeImage4star();
    EXPECT_TRUE(GlyphAt(184, 214, 128, 68));
    EXPECT_TRUE(GlyphAt(192, 214, 129, 68));
    EXPECT_TRUE(GlyphAt(184, 222, 144, 68));
    EXPECT_TRUE(GlyphAt(192, 222, 145, 68));
    EXPECT_TRUE(GlyphAt(128, 57, 136, 72));
    EXPECT_TRUE(GlyphAt(149, 62 + 54 - 2, 'x', 36));
    EXPECT_TRUE(GlyphAt(157, 62 + 54 - 2, '9', 36));
}

// ---- The conversion of the demo's picture --------------------------------------------------

struct HostBuffer {
    // `screen.pixels` points into this object's own vector. A copy of a HostBuffer would still
    // point at the buffer of the original, so the tests only pass on its `screen`.
    std::vector<uint8_t> pixels;
    EmuScreen screen{};
    HostBuffer(int width, int height, int depth, int flags = 0, int paletteBase = 0) {
        const int pitch = width * depth / 8;
        // The fill 0xCC marks bytes that nothing has written, which lets tests tell an untouched
        // pixel from a black one.
        pixels.assign(static_cast<size_t>(pitch) * height, 0xCC);
        screen.pixels = pixels.data();
        screen.width = width;
        screen.height = height;
        screen.pitch = pitch;
        screen.bitsPerPixel = depth;
        screen.paletteBase = paletteBase;
        screen.flags = flags;
        // 16 bits get the 5-6-5 masks and the other depths 8-8-8. A test that wants other masks
        // sets them after construction.
        if (depth == 16) {
            screen.redMask = 0xF800;
            screen.greenMask = 0x07E0;
            screen.blueMask = 0x001F;
        } else {
            screen.redMask = 0xFF0000;
            screen.greenMask = 0x00FF00;
            screen.blueMask = 0x0000FF;
        }
    }
    // Reads exactly the bytes of one pixel, so at 24 bits the last pixel of the buffer does not
    // run past its end.
    uint32_t At(int x, int y) const {
        const int bytes = screen.bitsPerPixel / 8;
        const uint8_t* p = pixels.data() + static_cast<size_t>(y) * screen.pitch + static_cast<size_t>(x) * bytes;
        uint32_t value = 0;
        for (int k = 0; k < bytes; ++k)
            value |= static_cast<uint32_t>(p[k]) << (8 * k);   // little-endian host
        return value;
    }
};

TEST_F(DemoGame, FrameSkipping) {
    SkipFrames = 2;
    HostBuffer host(320, 240, 8);
    // With SkipFrames 2, two frames are dropped and the third is drawn. The count begins anew with
    // each Init, so the first call of the test is the first dropped frame.
    const int expected[] = {-1, -1, 0, -1, -1, 0, -1};
    for (int result : expected) {
        std::fill(host.pixels.begin(), host.pixels.end(), 0xCC);
        EXPECT_EQ(result, VESK4STAR_MakeImage(&host.screen));
        if (result != 0)
            EXPECT_EQ(0xCC, host.pixels[0]) << "nothing drawn in a dropped frame";
        else
            EXPECT_EQ(0, host.pixels[0]);
    }
    // The list above ends one frame into a new run of dropped frames. With skipping turned off,
    // the very next frame must be drawn all the same.
    SkipFrames = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, VESK4STAR_MakeImage(&host.screen));
}

TEST_F(DemoGame, DroppedFramesAreNotDrawn) {
    // The first MakeImage after this is dropped and the second drawn, so `star` may move only at
    // the second.
    SkipFrames = 1;
    Start();
    star = 10;
    HostBuffer host(320, 240, 8);
    EXPECT_EQ(-1, VESK4STAR_MakeImage(&host.screen));
    EXPECT_EQ(10, star) << "the star counter only runs in drawn frames";
    EXPECT_EQ(0, VESK4STAR_MakeImage(&host.screen));
    EXPECT_EQ(11, star);
}

// Colours worked out by hand from the palette: 128 = 0x7C00 (blue 31), 144 =
// 0x3C00 (blue 15), star 0 = 160 = 0x631F (red 31, green 24, blue 24).
TEST_F(DemoGame, PictureColoursAtEachDepth) {
    const struct {
        int depth, paletteBase;
        uint32_t top, middle, star;
    } cases[] = {
        // 8 bits: base + r + 6 g + 36 b with levels 31 -> 5, 24 -> 4, 15 -> 2.
        {8, 0, 180, 72, 5 + 24 + 144},
        {8, 40, 220, 112, 213},
        // 5-6-5: blue in bits 0-4; green's five bits at 6-10.
        {16, 0, 0x001F, 0x000F, 0xF800 | (24u << 6) | 24u},
        // 8-8-8: each component in the top five bits of its byte.
        {24, 0, 0x0000F8, 0x000078, 0xF8C0C0},
        {32, 0, 0x0000F8, 0x000078, 0xF8C0C0},
    };
    for (const auto& c : cases) {
        StartEmpty();
        ObjectNum[KindMyship] = 0;
        star = 0;
        HostBuffer host(320, 240, c.depth, 0, c.paletteBase);
        ASSERT_EQ(0, VESK4STAR_MakeImage(&host.screen));
        // The host's (0, 0) is the buffer's (32, 32), as the margins are cut off; the first band
        // is the palette's 128.
        EXPECT_EQ(c.top, host.At(0, 0)) << "depth " << c.depth;
        // Column 1 is the buffer's column 33, which has no star, and row 120 is the buffer's 152,
        // where colour 144 begins.
        EXPECT_EQ(c.middle, host.At(1, 120)) << "depth " << c.depth;
        EXPECT_EQ(c.star, host.At(14, 43)) << "depth " << c.depth;   // buffer (46, 75)
        // The same star one tile further, 160 to the right and 80 down.
        EXPECT_EQ(c.star, host.At(174, 123)) << "depth " << c.depth;
    }
}

// Masks the host may have: a top bit at 31, fewer than five bits, none at all.
// Each 5-bit component lands with its top bit on its mask's top bit, cut to
// the mask; a zero mask gives nothing.
TEST_F(DemoGame, PictureColoursWithUnusualMasks) {
    const struct {
        uint32_t red, green, blue;
        uint32_t top, star;   // blue 31; red 31, green 24, blue 24
    } cases[] = {
        {0xFF000000, 0x00FF0000, 0x00000000, 0x00000000, 0xF8000000 | (24u << 19)},
        {0x000000FF, 0x0000FF00, 0xFF000000, 0xF8000000, 0x000000F8 | (24u << 11) | (24u << 27)},
        {0x000000E0, 0x0000001C, 0x00000003, 0x00000003, 0x000000E0 | 0x18 | 0x03},   // 3-3-2: 24 -> 6, 31 -> 3
        {0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000},
    };
    for (const auto& c : cases) {
        StartEmpty();
        ObjectNum[KindMyship] = 0;
        star = 0;
        HostBuffer host(320, 240, 32);
        // Replaces the ordinary masks that the constructor put in.
        host.screen.redMask = c.red;
        host.screen.greenMask = c.green;
        host.screen.blueMask = c.blue;
        ASSERT_EQ(0, VESK4STAR_MakeImage(&host.screen));
        EXPECT_EQ(c.top, host.At(0, 0)) << std::hex << c.red << " " << c.green << " " << c.blue;
        EXPECT_EQ(c.star, host.At(14, 43)) << std::hex << c.red << " " << c.green << " " << c.blue;
    }
}

TEST_F(DemoGame, TitleWhiteAndCentring) {
    // A 640 x 480 buffer without double size holds the picture at (160, 120);
    // the title's text white (palette 3, 0x7FFF) is cube index 215.
    HostBuffer host(640, 480, 8);
    ASSERT_EQ(0, VESK4STAR_MakeImage(&host.screen));
    // The borders are (640 - 320) / 2 = 160 and (480 - 240) / 2 = 120. The checks take pixels just
    // outside and just inside two opposite corners: the outer ones must keep the fill, the inner
    // ones must be the title's black.
    EXPECT_EQ(0xCC, host.At(159, 120));
    EXPECT_EQ(0xCC, host.At(160, 119));
    EXPECT_EQ(0, host.At(160, 120));
    EXPECT_EQ(0, host.At(479, 359));
    EXPECT_EQ(0xCC, host.At(480, 359));
    // Index 215 is 5 + 30 + 180, the highest level of all three colours. It is enough that some
    // white is found, as the exact place of the texts is checked in the title's own test.
    int white = 0;
    for (int y = 120; y < 360; ++y)
        for (int x = 160; x < 480; ++x)
            white += host.At(x, y) == 215;
    EXPECT_GT(white, 0);
}

}  // namespace
