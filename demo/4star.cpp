// The demo game: a small vertical shooting game that runs as machine 0 when
// no game can be recognised or built. The ship moves along the bottom and
// fires a fan of five shots every fourth frame on its own; a formation of 32
// enemies marches sideways and steps down at each turn; a destroyed enemy
// bursts into enemy shots. One game step per emulated frame; the frame is
// drawn into a 400 x 400 back buffer with the text font only for frames the
// screen conversion shows.
#include "4star.h"

#include "vesk/machine.h"
#include "vesk/machines.h"
#include "vesk/screen.h"

namespace demo {

int ObjectX[ObjectKinds * ObjectSlots];
int ObjectY[ObjectKinds * ObjectSlots];
int ObjectVar1[ObjectKinds * ObjectSlots];
int ObjectVar2[ObjectKinds * ObjectSlots];
int ObjectVar3[ObjectKinds * ObjectSlots];
int ObjectPattern[ObjectKinds * ObjectSlots];
int ObjectDeleted[ObjectKinds * ObjectSlots];
int ObjectNum[ObjectKinds];

int Demo = 1;
int Score = 0;
int HighScore = 0;  // lives as long as the program: Init leaves it alone
int Time = 0;
int ClearBonus = 0;
int ClearCounts = 0;
int EnemyVX = 0;
int EnemyVY = 0;
uint8_t* BGBuf = nullptr;
int Frames = 0;
int star = 0;

namespace {

// The formation: (type, x, y) in half pixels, ended by a type <= 0.
constexpr int ENEMY_FORMAT[] = {
    4, 256, 32,  4, 352, 32,
    3, 224, 64,  3, 256, 64,  3, 288, 64,  3, 320, 64,  3, 352, 64,  3, 384, 64,
    2, 192, 96,  2, 224, 96,  2, 256, 96,  2, 288, 96,  2, 320, 96,  2, 352, 96,  2, 384, 96,  2, 416, 96,
    1, 192, 128, 1, 224, 128, 1, 256, 128, 1, 288, 128, 1, 320, 128, 1, 352, 128, 1, 384, 128, 1, 416, 128,
    1, 192, 160, 1, 224, 160, 1, 256, 160, 1, 288, 160, 1, 320, 160, 1, 352, 160, 1, 384, 160, 1, 416, 160,
    -1, 0, 0,
};
static_assert(sizeof ENEMY_FORMAT / sizeof ENEMY_FORMAT[0] == 33 * 3, "32 enemies and the end mark");

// Stars: column (in 2-pixel steps), row, colour, speed (in half pixels per frame).
constexpr int sx[10] = {7, 26, 48, 5, 76, 17, 56, 24, 32, 54};
constexpr int sy[10] = {43, 2, 31, 14, 56, 39, 78, 61, 33, 99};
constexpr int sc[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr int sv1[10] = {1, 1, 1, 1, 2, 2, 2, 3, 3, 4};

constexpr int BufferBytes = BufferPitch * BufferRows;

inline int Index(int kind, int slot) { return kind * ObjectSlots + slot; }

// Every position the rules allow keeps a glyph inside the buffer; the test
// only guards the buffer against a state that should not occur.
inline void Glyph(int x, int y, int glyph, int colour) {
    if (x < 0 || y < 0 || x + 8 > BufferPitch || y + 8 > BufferRows)
        return;
    WriteFont(BGBuf, x, y, BufferPitch, glyph, colour);
}

inline void Text(int x, int y, const char* text, int colour) {
    for (; *text != 0; ++text, x += 8)
        Glyph(x, y, static_cast<unsigned char>(*text), colour);
}

// `digits` decimal digits of value, most significant first, 8 pixels apart.
void Number(int x, int y, int value, int digits, int colour) {
    int weight = 1;
    for (int k = 1; k < digits; ++k)
        weight *= 10;
    for (; weight > 0; weight /= 10, x += 8)
        Glyph(x, y, '0' + (value / weight) % 10, colour);
}

void DrawPattern(int x, int y, int pattern) {
    const PatternEntry& entry = Pattern[pattern & 63];
    switch (entry.size) {
    case 0:
        Glyph(x + 28, y + 58, entry.glyph, entry.colour);
        break;
    case 3:
        Glyph(x + 24, y + 54, entry.glyph, entry.colour);
        Glyph(x + 32, y + 54, entry.glyph + 1, entry.colour);
        Glyph(x + 24, y + 62, entry.glyph + 16, entry.colour);
        Glyph(x + 32, y + 62, entry.glyph + 17, entry.colour);
        break;
    default:
        break;
    }
}

void DrawTitle() {
    SetBlock(BGBuf, 0, BufferBytes);
    Text(128, 152, "Press RUN Button", 0);
    Text(112, 48, "High Score ", 0);
    Number(216, 48, HighScore, 7, 0);
}

void DrawPlay() {
    // 32 bands of blue, 8 rows each from row 32 + i * 7.5: each overlaps the next by a row at most.
    for (int i = 0; i < 32; ++i)
        SetBlock(BGBuf + (ViewTop + (i * 240) / 32) * BufferPitch, 128 + i, 8 * BufferPitch);

    if (star < 0)
        star = 0;
    const int before = star;
    star = before + 1;
    if (before > 320)
        star %= 320;
    for (int i = 0; i < 10; ++i) {
        const int p = ((star * sv1[i]) / 2 + sy[i]) % 80;
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k <= 160; k += 80)
                BGBuf[(ViewTop + k + p) * BufferPitch + ViewLeft + 2 * sx[i] + 160 * j] =
                    static_cast<uint8_t>(160 + sc[i]);
    }

    // Kinds in order, so the ships come out over everything else.
    for (int kind = 0; kind < ObjectKinds; ++kind) {
        for (int slot = 0; slot < ObjectNum[kind]; ++slot) {
            const int n = Index(kind, slot);
            const int x = ObjectX[n] / 32;
            const int y = ObjectY[n] / 32;
            if (ObjectPattern[n] != 0)
                DrawPattern(x, y, ObjectPattern[n]);
            if (kind == KindEnemy && ObjectVar3[n] != 0) {
                // The score multiplier rises over the explosion, a pixel every three frames.
                const int c = ObjectVar3[n];
                const int m = ObjectVar2[n];
                const int colour = (4 * m) & 0xFF;
                Glyph(x + 24, y + 54 - c / 3, 'x', colour);
                Glyph(x + 32, y + 54 - c / 3, ('0' + m) & 0xFF, colour);
            }
        }
    }

    Text(64, 40, "Score ", 0);
    Number(112, 40, Score, 7, 0);

    // Time in seconds with two decimals, from frames at 60 per second.
    Text(224, 40, "Time ", 0);
    Glyph(264, 40, '0' + (Time / 60000) % 10, 0);
    Glyph(272, 40, '0' + (Time / 6000) % 10, 0);
    Glyph(280, 40, '0' + (Time / 600) % 10, 0);
    Glyph(288, 40, '0' + (Time / 60) % 10, 0);
    Glyph(296, 40, '.', 0);
    Glyph(304, 40, '0' + (Time / 6) % 10, 0);
    Glyph(312, 40, '0' + ((Time * 10) / 6) % 10, 0);

    if (ClearCounts != 0) {
        Text(168, 144, "CLEAR", 0);
        Number(168, 160, ClearBonus, 5, 36);
    }
}

}  // namespace

// 15-bit colours: red bits 0-4, green 5-9, blue 10-14. A glyph drawn with
// colour base c uses entries c + 1 to c + 3.
constexpr uint16_t PaletteBlue(int entry) { return static_cast<uint16_t>(0x7C00 - 0x400 * (entry - 128)); }

const uint16_t Palette[256] = {
    // 0-63: texts (0), explosion multipliers and clear bonus (4-36)
    0x0000, 0x0000, 0x7DEF, 0x7FFF, 0x0000, 0x0000, 0x7C00, 0x7FFF, 0x0000, 0x0000, 0x7DE0, 0x7FFF, 0x0000, 0x0000, 0x7F00, 0x7FFF,
    0x0000, 0x0000, 0x7FE0, 0x7FFF, 0x0000, 0x0000, 0x3FE7, 0x7FFF, 0x0000, 0x0000, 0x1FEF, 0x7FFF, 0x0000, 0x0000, 0x03F8, 0x7FFF,
    0x0000, 0x0000, 0x03FF, 0x7FFF, 0x0000, 0x0000, 0x031F, 0x7FFF, 0x0000, 0x0000, 0x7DEF, 0x7FFF, 0x0000, 0x0000, 0x7DEF, 0x7FFF,
    0x0000, 0x0000, 0x7DEF, 0x7FFF, 0x0000, 0x0000, 0x7DEF, 0x7FFF, 0x0000, 0x0000, 0x7DEF, 0x7FFF, 0x0000, 0x0000, 0x7DEF, 0x7FFF,
    // 64-95: explosions, ship, ship's shots, enemy shots, enemies of types 1-4
    0x0000, 0x0118, 0x01FF, 0x3FFF, 0x0000, 0x210F, 0x3DF7, 0x3EF7, 0x0000, 0x011F, 0x01FF, 0x031F, 0x0000, 0x3C1F, 0x7C1F, 0x7DFF,
    0x0000, 0x60E0, 0x7F0F, 0x7FFF, 0x0000, 0x3DE0, 0x7FEF, 0x7FFF, 0x0000, 0x0DE7, 0x3FF8, 0x7FFF, 0x0000, 0x01F8, 0x3F1F, 0x7FFF,
    // 96-127: the same as 64-95
    0x0000, 0x0118, 0x01FF, 0x3FFF, 0x0000, 0x210F, 0x3DF7, 0x3EF7, 0x0000, 0x011F, 0x01FF, 0x031F, 0x0000, 0x3C1F, 0x7C1F, 0x7DFF,
    0x0000, 0x60E0, 0x7F0F, 0x7FFF, 0x0000, 0x3DE0, 0x7FEF, 0x7FFF, 0x0000, 0x0DE7, 0x3FF8, 0x7FFF, 0x0000, 0x01F8, 0x3F1F, 0x7FFF,
    // 128-159: the background, blue from 31 down to 0
    PaletteBlue(128), PaletteBlue(129), PaletteBlue(130), PaletteBlue(131), PaletteBlue(132), PaletteBlue(133), PaletteBlue(134), PaletteBlue(135),
    PaletteBlue(136), PaletteBlue(137), PaletteBlue(138), PaletteBlue(139), PaletteBlue(140), PaletteBlue(141), PaletteBlue(142), PaletteBlue(143),
    PaletteBlue(144), PaletteBlue(145), PaletteBlue(146), PaletteBlue(147), PaletteBlue(148), PaletteBlue(149), PaletteBlue(150), PaletteBlue(151),
    PaletteBlue(152), PaletteBlue(153), PaletteBlue(154), PaletteBlue(155), PaletteBlue(156), PaletteBlue(157), PaletteBlue(158), PaletteBlue(159),
    // 160-175: stars
    0x631F, 0x621C, 0x6118, 0x6194, 0x6210, 0x628C, 0x6208, 0x6390, 0x63F8, 0x6318, 0x5400, 0x5000, 0x0000, 0x0000, 0x0000, 0x0000,
    // 176-255: unused
};
static_assert(PaletteBlue(128) == 0x7C00 && PaletteBlue(159) == 0x0000, "background from full blue to black");

const PatternEntry Pattern[64] = {
    {128, 3, 0},                                              // 0: never drawn
    {128, 3, 68},                                             // 1: the ship
    {136, 0, 72}, {137, 0, 72}, {138, 0, 72},                 // 2-4: the ship's shots
    {130, 3, 80}, {132, 3, 80}, {134, 3, 80},                 // 5-7: enemy type 1
    {130, 3, 84}, {132, 3, 84}, {134, 3, 84},                 // 8-10: enemy type 2
    {130, 3, 88}, {132, 3, 88}, {134, 3, 88},                 // 11-13: enemy type 3
    {130, 3, 92}, {132, 3, 92}, {134, 3, 92},                 // 14-16: enemy type 4
    {136, 0, 76}, {137, 0, 76}, {138, 0, 76},                 // 17-19: enemy shots (19 also the ship's first explosion frame)
    {160, 3, 64}, {162, 3, 64}, {164, 3, 64}, {166, 3, 64},   // 20-27: explosion frames
    {168, 3, 64}, {170, 3, 64}, {172, 3, 64}, {174, 3, 64},
};

int AddObject(int kind, int x, int y, int var1, int var2, int var3) {
    if (ObjectNum[kind] > 297)
        return -1;
    const int n = Index(kind, ObjectNum[kind]);
    ObjectX[n] = x;
    ObjectY[n] = y;
    ObjectVar1[n] = var1;
    ObjectVar2[n] = var2;
    ObjectVar3[n] = var3;
    ObjectPattern[n] = 0;
    ObjectDeleted[n] = 0;
    ObjectNum[kind] += 1;
    return 0;
}

// Removes the objects marked deleted: the last object of the kind takes the
// place of each, so the order is not kept.
void PushObject() {
    for (int kind = 0; kind < ObjectKinds; ++kind) {
        int slot = 0;
        while (slot < ObjectNum[kind]) {
            const int n = Index(kind, slot);
            if (ObjectDeleted[n] == 0) {
                ++slot;
                continue;
            }
            const int last = Index(kind, ObjectNum[kind] - 1);
            ObjectX[n] = ObjectX[last];
            ObjectY[n] = ObjectY[last];
            ObjectVar1[n] = ObjectVar1[last];
            ObjectVar2[n] = ObjectVar2[last];
            ObjectVar3[n] = ObjectVar3[last];
            ObjectPattern[n] = ObjectPattern[last];
            ObjectDeleted[n] = ObjectDeleted[last];
            ObjectNum[kind] -= 1;
        }
    }
}

void GameStart() {
    for (int kind = 0; kind < ObjectKinds; ++kind)
        ObjectNum[kind] = 0;
    Score = 0;
    Time = 0;
    ClearBonus = 0;
    ClearCounts = 0;
    Demo = 0;
    (void)AddObject(KindMyship, MYSHIP_X, MYSHIP_Y, 0, 0, 0);
    for (int i = 0; ENEMY_FORMAT[i] > 0; i += 3)
        (void)AddObject(KindEnemy, 16 * ENEMY_FORMAT[i + 1], 16 * ENEMY_FORMAT[i + 2], ENEMY_FORMAT[i], 0, 0);
    EnemyVX = ENEMY_SPEED;
    EnemyVY = 0;
}

void CheckGameState() {
    if (Score > HighScore)
        HighScore = Score;
    if (ObjectNum[KindEnemy] > 0)
        Time += 1;
    if (ObjectNum[KindMyship] == 0) {
        // Game over once the last enemy shot has gone.
        if (ObjectNum[KindEnemyBullet] == 0)
            Demo = 1;
        return;
    }
    if (ObjectNum[KindEnemy] == 0 && ObjectNum[KindEnemyBullet] == 0) {
        if (ClearCounts == 0) {
            ClearBonus = (800 - Time) * 100;
            if (ClearBonus <= 19999)
                ClearBonus = 20000;
            Score += ClearBonus;
        }
        if (ClearCounts > 300)
            Demo = 1;
        ClearCounts += 1;
    }
}

void MoveMyship() {
    for (int slot = 0; slot < ObjectNum[KindMyship]; ++slot) {
        const int n = Index(KindMyship, slot);
        const int c = ObjectVar3[n];
        if (c != 0) {
            ObjectPattern[n] = c / 2 + 19;
            ObjectVar3[n] = c + 1;
            if (c + 1 > 16)
                ObjectDeleted[n] = 1;
            continue;
        }
        const int pad = ObjectVar1[n];
        if ((pad & PadLeft) != 0)
            ObjectX[n] -= MYSHIP_SPEED;
        if ((pad & PadRight) != 0)
            ObjectX[n] += MYSHIP_SPEED;
        if (ObjectX[n] < MYSHIP_LEFT_LIMIT)
            ObjectX[n] = MYSHIP_LEFT_LIMIT;
        if (ObjectX[n] > MYSHIP_RIGHT_LIMIT)
            ObjectX[n] = MYSHIP_RIGHT_LIMIT;
        ObjectY[n] = MYSHIP_Y;
        ObjectPattern[n] = 1;

        // There is no fire button: a fan of five shots every fourth step.
        ObjectVar2[n] = (ObjectVar2[n] + 1) % 4;
        if (ObjectVar2[n] == 0) {
            const int x = ObjectX[n];
            const int y = ObjectY[n];
            (void)AddObject(KindMyshipBullet, x, y, 0, -BULLET_SPEED, 0);
            (void)AddObject(KindMyshipBullet, x, y, toua1_vx, -toua1_vy, 0);
            (void)AddObject(KindMyshipBullet, x, y, toua2_vx, -toua2_vy, 0);
            (void)AddObject(KindMyshipBullet, x, y, -toua1_vx, -toua1_vy, 0);
            (void)AddObject(KindMyshipBullet, x, y, -toua2_vx, -toua2_vy, 0);
        }
    }
}

void MoveMyshipBullet() {
    const int first = Index(KindMyshipBullet, 0);
    for (int slot = 0; slot < ObjectNum[KindMyshipBullet]; ++slot) {
        const int n = Index(KindMyshipBullet, slot);
        ObjectX[n] += ObjectVar1[n];
        ObjectY[n] += ObjectVar2[n];
        if (ObjectX[n] <= BULLET_LEFT_LIMIT || ObjectX[n] >= BULLET_RIGHT_LIMIT || ObjectY[n] <= BULLET_TOP_LIMIT)
            ObjectDeleted[n] = 1;
        ObjectPattern[n] = ObjectPattern[first];
    }
    // Slot 0's pattern is the animation phase of the kind.
    switch (ObjectPattern[first]) {
    case 2: ObjectPattern[first] = 3; break;
    case 3: ObjectPattern[first] = 4; break;
    default: ObjectPattern[first] = 2; break;
    }
}

namespace {

// One burst of enemy shots: the straight-down shot and the fan directions
// halved (toward zero), the wider pairs first for types 2 to 4.
void Burst(int x, int y, int type) {
    struct Speed {
        int vx;
        int vy;
    };
    constexpr Speed Fan[5] = {
        {0, ENEMYBUL_SPEED}, {toua1_vx / 2, toua1_vy / 2}, {toua2_vx / 2, toua2_vy / 2},
        {-toua1_vx / 2, toua1_vy / 2}, {-toua2_vx / 2, toua2_vy / 2},
    };
    static_assert(Fan[1].vx == 11 && Fan[1].vy == 30 && Fan[2].vx == 20 && Fan[2].vy == 24);
    constexpr Speed Wide3 = {toua3_vx / 2, toua3_vy / 2};
    constexpr Speed Wide4 = {toua4_vx / 2, toua4_vy / 2};
    static_assert(Wide3.vx == 27 && Wide3.vy == 16 && Wide4.vx == 31 && Wide4.vy == 11);

    if (type == 3) {
        (void)AddObject(KindEnemyBullet, x, y, Wide4.vx, Wide4.vy, 0);
        (void)AddObject(KindEnemyBullet, x, y, -Wide4.vx, Wide4.vy, 0);
    }
    if (type == 2 || type == 3 || type == 4) {
        (void)AddObject(KindEnemyBullet, x, y, Wide3.vx, Wide3.vy, 0);
        (void)AddObject(KindEnemyBullet, x, y, -Wide3.vx, Wide3.vy, 0);
    }
    for (const Speed& speed : Fan)
        (void)AddObject(KindEnemyBullet, x, y, speed.vx, speed.vy, 0);
}

}  // namespace

void MoveEnemy() {
    int left = ENEMY_RIGHT_LIMIT;
    int right = ENEMY_LEFT_LIMIT;
    for (int slot = 0; slot < ObjectNum[KindEnemy]; ++slot) {
        const int n = Index(KindEnemy, slot);
        if (ObjectVar3[n] != 0)
            continue;
        if (ObjectX[n] < left)
            left = ObjectX[n];
        if (ObjectX[n] > right)
            right = ObjectX[n];
    }
    EnemyVY = 0;
    if (left <= ENEMY_LEFT_RETURN || right >= ENEMY_RIGHT_RETURN) {
        EnemyVX = -EnemyVX;
        EnemyVY = ENEMY_DOWN_SPEED;
    }

    for (int slot = 0; slot < ObjectNum[KindEnemy]; ++slot) {
        const int n = Index(KindEnemy, slot);
        const int type = ObjectVar1[n];
        const int c = ObjectVar3[n];
        if (c == 0) {
            ObjectX[n] += EnemyVX;
            ObjectY[n] += EnemyVY;
            // The remainder keeps the dividend's sign: a new enemy (pattern 0) starts one phase early.
            ObjectPattern[n] = 3 * (type - 1) + 5 + (ObjectPattern[n] - 4) % 3;
        } else {
            const int h = c / 2;
            if (type == 4 ? h % 8 == 1 : h % 40 == 1)
                Burst(ObjectX[n], ObjectY[n], type);
            ObjectVar3[n] = c + 1;
            if (c + 1 > 80)
                ObjectDeleted[n] = 1;
            int pattern = type == 4 ? ((c + 1) / 2) % 8 + 19 : ((c + 1) / 2) % 100 + 19;
            if (pattern > 27)
                pattern = 0;
            ObjectPattern[n] = pattern;
        }
        if (ObjectX[n] <= ENEMY_LEFT_LIMIT || ObjectX[n] >= ENEMY_RIGHT_LIMIT || ObjectY[n] <= ENEMY_TOP_LIMIT ||
            ObjectY[n] >= ENEMY_BOTTOM_LIMIT)
            ObjectDeleted[n] = 1;
    }
}

void MoveEnemyBullet() {
    const int first = Index(KindEnemyBullet, 0);
    for (int slot = 0; slot < ObjectNum[KindEnemyBullet]; ++slot) {
        const int n = Index(KindEnemyBullet, slot);
        ObjectX[n] += ObjectVar1[n];
        ObjectY[n] += ObjectVar2[n];
        // Bounces off the sides; the position is not corrected.
        if (ObjectX[n] <= ENEMYBUL_LEFT_LIMIT || ObjectX[n] >= ENEMYBUL_RIGHT_LIMIT)
            ObjectVar1[n] = -ObjectVar1[n];
        if (ObjectY[n] >= ENEMYBUL_BOTTOM_LIMIT)
            ObjectDeleted[n] = 1;
        ObjectPattern[n] = ObjectPattern[first];
    }
    switch (ObjectPattern[first]) {
    case 17: ObjectPattern[first] = 18; break;
    case 18: ObjectPattern[first] = 19; break;
    default: ObjectPattern[first] = 17; break;
    }
}

inline bool Near(int a, int b, int size) { return a - b < size && b - a < size; }

// Enemy shots hit the ship; enemies themselves never hurt it.
void CheckMyship() {
    for (int ship = 0; ship < ObjectNum[KindMyship]; ++ship) {
        const int s = Index(KindMyship, ship);
        for (int shot = 0; shot < ObjectNum[KindEnemyBullet]; ++shot) {
            const int b = Index(KindEnemyBullet, shot);
            if (Near(ObjectX[s], ObjectX[b], MYSHIP_COLLISION_SIZE) &&
                Near(ObjectY[s], ObjectY[b], MYSHIP_COLLISION_SIZE)) {
                ObjectDeleted[b] = 1;
                if (ObjectVar3[s] == 0)
                    ObjectVar3[s] = 1;
            }
        }
    }
}

// A shot marked deleted earlier in this step still counts until the next
// compaction, so one shot can hit several live enemies it overlaps.
void CheckEnemy() {
    for (int enemy = 0; enemy < ObjectNum[KindEnemy]; ++enemy) {
        const int e = Index(KindEnemy, enemy);
        for (int shot = 0; shot < ObjectNum[KindMyshipBullet]; ++shot) {
            const int b = Index(KindMyshipBullet, shot);
            if (ObjectVar3[e] == 0 && Near(ObjectX[e], ObjectX[b], ENEMY_COLLISION_SIZE) &&
                Near(ObjectY[e], ObjectY[b], ENEMY_COLLISION_SIZE)) {
                DestroyEnemy(enemy);
                ObjectDeleted[b] = 1;
            }
        }
    }
}

void DestroyEnemy(int slot) {
    const int n = Index(KindEnemy, slot);
    if (ObjectVar3[n] != 0)
        return;
    const int type = ObjectVar1[n];
    ObjectVar2[n] += 1;
    if (ObjectVar2[n] < ENEMY_HIT_POINT[type & 7])
        return;
    ObjectVar3[n] = 1;
    int multiplier = (600 - Time) / 60;
    if (multiplier < 1)
        multiplier = 1;
    ObjectVar2[n] = multiplier;
    Score += multiplier * (1 << (type & 7)) * 50;
}

void Step() {
    if (Demo != 0) {
        if ((ObjectVar1[Index(KindMyship, 0)] & PadRun) != 0)
            GameStart();
        return;
    }
    CheckGameState();
    MoveMyship();
    MoveMyshipBullet();
    MoveEnemy();
    MoveEnemyBullet();
    PushObject();
    CheckMyship();
    CheckEnemy();
    PushObject();
}

int MakeImage4star() {
    if (Demo != 0)
        DrawTitle();
    else
        DrawPlay();
    return 0;
}

}  // namespace demo

using namespace demo;

int VESK4STAR_Init() {
    OutputInfo("Initialize Demo Game\n");
    FreeMemory(&BGBuf);
    BGBuf = static_cast<uint8_t*>(AllocateMemory(BufferBytes));
    if (BGBuf == nullptr) {
        OutputInfo("  ... Failed\n");
        VESK4STAR_Trash();
        return -1;
    }
    for (int kind = 0; kind < ObjectKinds; ++kind)
        ObjectNum[kind] = 0;
    Demo = 1;
    Score = 0;
    Time = 0;
    ClearBonus = 0;
    ClearCounts = 0;
    EnemyVX = 0;
    EnemyVY = 0;
    Frames = 0;
    star = 0;
    return 0;
}

int VESK4STAR_Execute() {
    while (CPURunning != 0) {
        Step();
        InternalCallback(ViewWidth, ViewHeight);
    }
    return 0;
}

int VESK4STAR_Reset() {
    Demo = 1;
    return 0;
}

// The demo game has no machine state: loads and saves always fail.
int VESK4STAR_Load() { return -1; }
int VESK4STAR_Save() { return -1; }

int VESK4STAR_Trash() {
    FreeMemory(&BGBuf);
    return 0;
}

int VESK4STAR_MakeImage(EmuScreen* screen) {
    if (FrameIsDropped(Frames))
        return -1;
    if (BGBuf == nullptr)
        return -1;
    MakeImage4star();
    uint32_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = Pixel15(screen, Palette[i]);
    return ConvertScreen(screen, BGBuf + ViewTop * BufferPitch + ViewLeft, BufferPitch, ViewWidth, ViewHeight,
                         table);
}

void VESK4STAR_SetPadState(const EmuPadState* pads) {
    if (pads == nullptr)
        return;
    for (int player = 0; player < 4; ++player)
        ObjectVar1[Index(KindMyship, player)] = static_cast<int>(pads->pad[player]);
}

int VESK4STAR_GetParameter(int id) { return id == ParameterHighScore ? HighScore : 0; }

void VESK4STAR_SetParameter(int id, int value) {
    if (id == ParameterHighScore)
        HighScore = value;
}
