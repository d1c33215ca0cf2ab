// Inside the demo game: its state and steps, shared by its source file and
// its tests. The core reaches the game only through the VESK4STAR_ entry
// points of vesk/machines.h.
#pragma once

#include <cstdint>

namespace demo {

// Coordinates and speeds are in 1/32 pixel.
constexpr int MYSHIP_X = 5120;
constexpr int MYSHIP_Y = 5120;
constexpr int MYSHIP_SPEED = 32;
constexpr int MYSHIP_LEFT_LIMIT = 512;
constexpr int MYSHIP_RIGHT_LIMIT = 9184;
constexpr int MYSHIP_COLLISION_SIZE = 64;
constexpr int BULLET_SPEED = 64;
constexpr int BULLET_LEFT_LIMIT = 512;
constexpr int BULLET_RIGHT_LIMIT = 9696;
constexpr int BULLET_TOP_LIMIT = -960;
constexpr int ENEMY_SPEED = 16;
constexpr int ENEMY_DOWN_SPEED = 256;
constexpr int ENEMY_LEFT_LIMIT = 0;
constexpr int ENEMY_RIGHT_LIMIT = 10240;
constexpr int ENEMY_TOP_LIMIT = 0;
constexpr int ENEMY_BOTTOM_LIMIT = 6400;
constexpr int ENEMY_LEFT_RETURN = 2048;
constexpr int ENEMY_RIGHT_RETURN = 7680;
constexpr int ENEMY_COLLISION_SIZE = 256;
constexpr int ENEMY_HIT_POINT[8] = {0, 4, 5, 6, 6, 100, 200, 10000};
constexpr int ENEMYBUL_SPEED = 32;
constexpr int ENEMYBUL_LEFT_LIMIT = 512;
constexpr int ENEMYBUL_RIGHT_LIMIT = 9696;
constexpr int ENEMYBUL_BOTTOM_LIMIT = 6112;
constexpr int toua1_vx = 22, toua1_vy = 60;
constexpr int toua2_vx = 41, toua2_vy = 49;
constexpr int toua3_vx = 55, toua3_vy = 32;
constexpr int toua4_vx = 63, toua4_vy = 22;

// The object pool: four kinds of 300 slots in parallel arrays, indexed by
// kind * 300 + slot; the live objects of a kind occupy slots 0 .. count - 1.
constexpr int KindMyshipBullet = 0;
constexpr int KindEnemyBullet = 1;
constexpr int KindEnemy = 2;
constexpr int KindMyship = 3;
constexpr int ObjectKinds = 4;
constexpr int ObjectSlots = 300;

extern int ObjectX[ObjectKinds * ObjectSlots];
extern int ObjectY[ObjectKinds * ObjectSlots];
extern int ObjectVar1[ObjectKinds * ObjectSlots];
extern int ObjectVar2[ObjectKinds * ObjectSlots];
extern int ObjectVar3[ObjectKinds * ObjectSlots];
extern int ObjectPattern[ObjectKinds * ObjectSlots];
extern int ObjectDeleted[ObjectKinds * ObjectSlots];
extern int ObjectNum[ObjectKinds];

extern int Demo;          // 1 title, 0 play
extern int Score;
extern int HighScore;
extern int Time;          // frames of play with enemies left
extern int ClearBonus;
extern int ClearCounts;   // frames since the formation was cleared
extern int EnemyVX;
extern int EnemyVY;
extern uint8_t* BGBuf;    // 400 x 400 back buffer
extern int Frames;        // frame-skip counter of MakeImage
extern int star;          // star scroll counter

// The back buffer and the part of it the picture shows.
constexpr int BufferPitch = 400;
constexpr int BufferRows = 400;
constexpr int ViewTop = 32;
constexpr int ViewLeft = 32;
constexpr int ViewWidth = 320;
constexpr int ViewHeight = 240;

extern const uint16_t Palette[256];

// Pattern table entry: glyph, size (0: one 8 x 8 glyph; 3: 16 x 16 of four), colour base.
struct PatternEntry {
    int glyph;
    int size;
    int colour;
};
extern const PatternEntry Pattern[64];

int AddObject(int kind, int x, int y, int var1, int var2, int var3);
void PushObject();
void GameStart();
void CheckGameState();
void MoveMyship();
void MoveMyshipBullet();
void MoveEnemy();
void MoveEnemyBullet();
void CheckMyship();
void CheckEnemy();
void DestroyEnemy(int slot);
// One game step: the title's start check, or the play step.
void Step();
int MakeImage4star();

}  // namespace demo
