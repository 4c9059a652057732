// The rules for lines: finding runs of three or more equal colours, marking their gems to
// explode, leaving blast gems (lines of four, L, T and cross shapes) and prisms (lines of five or
// more), scoring runs by mode, and what a blast destroys and throws.
#include <algorithm>

#include "board.h"
#include "kzf_utils.h"
#include "level.h"

namespace {

// Bonus points by the turn's run count after a run.
int32_t runBonus(uint32_t runCount) {
  // The count already includes the run being scored, so the first run of a turn adds 0 and the
  // third adds 20. The table ends at index 8; counts from 9 on take the flat 200 and never index
  // it.
  static const int32_t kBonus[] = {0, 0, 10, 20, 30, 50, 70, 100, 150};
  return runCount >= 9 ? 200 : kBonus[runCount];
}

}  // namespace

// The multiplier counts in halves: 25 points at multiplier 3 give 75 / 2 = 37, rounded towards
// zero. The product is formed in 64 bits so that it cannot overflow before the halving. Without a
// level the award is 0.
int32_t CBoard::award(int32_t basePoints) const {
  const int64_t m = m_pLevel ? m_pLevel->getMultiplier() : 0;
  return int32_t(int64_t(basePoints) * m / 2);
}

// Only shows the rising number; callers add the points to the level themselves.
void CBoard::riseScore(const CGem* gem, int32_t points) {
  if (isPuzzleMode() || !gem) return;
  if (CEffectsPort* e = m_links.effects()) e->addScore(gem->m_x, gem->m_y, points);
}

bool CBoard::findMatches() {
  bind();
  CLevel* level = m_pLevel;
  if (!level) return false;
  const GameMode gameMode = mode();
  // A run count of 0 marks the first search of a turn. Searches after later falls find a higher
  // count, so the move points add up over the whole cascade.
  if (level->getRunCount() == 0) level->setMovePoints(0);
  const int64_t scoreBefore = level->getScore();
  level->resetChain();
  // Must come before any gem changes type: typeAt reads here the colour a gem had before it became
  // a prism.
  refreshSnapshot();
  const uint32_t searchStamp = m_links.frameTicks();
  const int16_t boardLeft = gameLayout(APP_LAYOUT_BOARD_X);

  int runs = 0;
  int32_t panSum = 0;
  bool blastMade = false, prismMade = false;
  int lastRunBlasts = 0;
  CProfilePort* profile = m_links.profile();

  // A gem that this search turned into a prism still counts as its former colour.
  auto typeAt = [&](int c, int r) -> uint32_t {
    const CGem* g = m_cells[cellIndex(c, r)].get();
    if (!g) return 0;
    return g->m_moveStamp == searchStamp ? m_snapshot[cellIndex(c, r)] : g->m_type;
  };

  // Pass 0: columns (vertical runs); pass 1: rows (horizontal runs).
  for (int pass = 0; pass < 2; ++pass) {
    for (int line = 0; line < kSize; ++line) {
      int i = 0;
      while (i < kSize) {
        const int c0 = pass == 0 ? line : i, r0 = pass == 0 ? i : line;
        const uint32_t colour = typeAt(c0, r0);
        if (!isColourType(colour)) {
          ++i;
          continue;
        }
        // The run is followed to its last gem and the scan resumes behind it, so a line of five
        // counts once, not as three lines of three.
        int end = i;
        while (end + 1 < kSize && typeAt(pass == 0 ? line : end + 1, pass == 0 ? end + 1 : line) == colour) ++end;
        const int length = end - i + 1;
        if (length < 3) {
          i = end + 1;
          continue;
        }

        ++runs;
        level->countRun();
        int blasts = 0;
        uint32_t topStamp = 0;
        int topCount = 0, sumColumns = 0, sumRows = 0;
        int32_t sumX = 0, sumY = 0;
        for (int k = i; k <= end; ++k) {
          const int c = pass == 0 ? line : k, r = pass == 0 ? k : line;
          CGem* g = m_cells[cellIndex(c, r)].get();
          // A prism made in the first pass still lengthens a row through typeAt, but its real type
          // differs, so it is neither exploded nor weighed when placing another special gem.
          if (!g || g->m_type != colour) continue;
          if (g->m_blast) ++blasts;
          // Gathers the cells of the gems that moved last. A single newest gem decides alone where
          // the special gem appears; gems with equal stamps are averaged below.
          if (topCount == 0 || g->m_moveStamp > topStamp) {
            topStamp = g->m_moveStamp;
            topCount = 1;
            sumColumns = c;
            sumRows = r;
          } else if (g->m_moveStamp == topStamp) {
            ++topCount;
            sumColumns += c;
            sumRows += r;
          }
          sumX += g->m_pixelX;
          sumY += g->m_pixelY;
          panSum += (g->m_pixelX - boardLeft) / length;
          // The state test applies the image offset of 10 only once to a gem that lies in both a
          // column and a row.
          if (g->m_state != GemState::Exploding) {
            g->m_state = GemState::Exploding;
            g->m_imageBase = uint16_t(g->m_imageBase + 10);
            g->m_frame = 0;
            g->invalidate();
          } else if (gameMode != GameMode::Plain && !g->m_blast) {
            // In a line of the first pass as well: the crossing of an L, T or cross.
            g->m_state = GemState::Falling;
            // updateExploding removes only gems in the Exploding state, so the crossing gem
            // outlives both lines.
            g->setBlast(1);
            if (profile) profile->countBlastGem();
            blastMade = true;
          }
        }

        if (topCount > 0 && gameMode != GameMode::Plain) {
          // Four newest gems in columns 2 to 5 give 14 / 4 = 3, or 4 with the rounding up below.
          // In a vertical run the columns are equal and the average is exact.
          int sc = sumColumns / topCount;
          // The board is mirrored in PuzzleMix: rounding up keeps specials where the unmirrored
          // board has them.
          if (gameMode == GameMode::PuzzleMix && sumColumns % topCount != 0) ++sc;
          const int sr = sumRows / topCount;
          CGem* special = m_cells[cellIndex(sc, sr)].get();
          if (special && length >= 5) {
            // No prism is made beside a blast that is going off or about to, since detonate would
            // clear it with the other neighbours. The cell itself is among the nine tested.
            bool blocked = false;
            for (int dc = -1; dc <= 1 && !blocked; ++dc)
              for (int dr = -1; dr <= 1 && !blocked; ++dr) {
                const CGem* n = gemAt(sc + dc, sr + dr);
                blocked = n && (n->m_state == GemState::Detonating || (n->m_blast && n->m_state == GemState::Exploding));
              }
            if (!blocked) {
              special->m_state = GemState::Idle;
              special->m_blast = 0;
              if (profile) profile->countPrism();
              special->m_moveStamp = searchStamp;
              special->setType(gemTypeValue(GemType::Prism));
              prismMade = true;
            }
          } else if (special && length == 4 && !special->m_blast) {
            // Takes the gem back out of the explosion it was given above. A gem that already was a
            // blast gem is left exploding, so that it goes off.
            special->m_state = GemState::Idle;
            special->setBlast(1);
            if (profile) profile->countBlastGem();
            blastMade = true;
          }
        }

        // A run of six with one blast gem, as third run of the turn, gives 25 + 10 + 20 + 30 + 10
        // = 95. In Hazard mode only the 25 for the blast gem count.
        int32_t points = 25 * blasts;
        if (gameMode != GameMode::Hazard) {
          points += 10 + runBonus(level->getRunCount());
          if (length > 3) points += (length - 3) * 10;
          if (length > 5) points += (length - 5) * 10;
        }
        const int32_t awarded = award(points);
        if (!isPuzzleMode())
          if (CEffectsPort* e = m_links.effects())
            e->addScore(m_links.xToUnits(sumX / length), m_links.yToUnits(sumY / length), awarded);
        level->addScore(awarded);
        if (profile) profile->countGemsMatched(uint32_t(length));
        lastRunBlasts = blasts;
        i = end + 1;
      }
    }
  }

  if (runs > 0) {
    level->resetIdle();
    // One sixteenth of the board's width, which turns the average offset of the runs into a pan of
    // 0 to 15. The lower bound of 1 prevents a division by zero.
    const int32_t divisor = std::max<int32_t>(1, kSize * gameLayout(APP_LAYOUT_CELL_WIDTH) / 16);
    const uint8_t pan = uint8_t(std::clamp<int32_t>((panSum / runs) / divisor, 0, 15));
    SoundId first = blastMade ? SoundId::BlastGemMade : (runs == 1 ? SoundId::Match : SoundId::MultiMatch);
    m_links.playSound(first, pan);
    if (prismMade) m_links.playSound(SoundId::PrismMade, pan);
    const uint16_t cascade = level->getCascade();
    if (cascade >= 2) m_links.playSound(SoundId::Cascade, pan, int16_t(2 * std::min<int>(cascade - 1, 5)));
  }
  if (lastRunBlasts > 0) level->addChain(lastRunBlasts - 1);

  level->addMovePoints(int64_t(level->getScore()) - scoreBefore);
  // The thresholds are halved like the awards: at multiplier 2 they lie at 60, 125 and 275 points.
  // A high total raises the levels one after the other.
  const int64_t m = level->getMultiplier();
  const int64_t movePoints = level->getMovePoints();
  if (movePoints >= m * 60 / 2) level->raisePraise(1);
  if (movePoints >= m * 125 / 2) level->raisePraise(2);
  if (movePoints >= m * 275 / 2) level->raisePraise(3);
  return runs > 0;
}

// Clears the 3 x 3 block around the cell. Blast gems and bombs in it are only set off and stay, to
// blow by a later call; the centre is already detonating and is removed.
void CBoard::detonate(int column, int row, bool kick) {
  CLevel* level = m_pLevel;
  const bool replaying = m_links.replaying();
  CEffectsPort* effects = m_links.effects();
  for (int c = column - 1; c <= column + 1; ++c)
    for (int r = row - 1; r <= row + 1; ++r) {
      CGem* g = gemAt(c, r);
      if (!g) continue;
      const bool centre = c == column && r == row;
      if (g->isBlastOrBomb() && g->m_state != GemState::Detonating) {
        g->startDetonation();
        if (level) {
          // With the chain at 0, 1 and 2, successive gems set off bring 40, 50 and 60 base points.
          const int32_t points = award((level->getChain() + 4) * 10);
          level->addScore(points);
          riseScore(g, points);
          level->addChain(1);
        }
        continue;
      }
      if (g->isBlastOrBomb() && !centre) continue;
      if (!replaying && effects) {
        const int8_t dx = int8_t(c < column ? -1 : (c > column ? 1 : 0));
        const int8_t dy = int8_t(r < row ? -1 : 1);
        effects->addShards(g->m_type, centre ? 1 : 0, g->m_x, g->m_y, dx, dy);
      }
      removeGem(c, r);
    }
  if (!kick) return;
  for (int c = column - 1; c <= column + 1; ++c) {
    if (mode() == GameMode::Flip && m_gravityInverted)
      kickBelow(c, row + 2);
    else
      kickAbove(c, row - 2);
  }
}

// Works from the blast upwards and lifts each gem by a whole, half or third of a cell height. The
// limit is the target of the gem below, so a gem that would overlap it is pushed further up. Gems
// that are detonating stay where they are.
void CBoard::kickAbove(int column, int fromRow) {
  if (!onBoard(column, fromRow)) return;
  const int32_t h = m_links.yToUnits(gameLayout(APP_LAYOUT_CELL_HEIGHT));
  int32_t limit = m_links.yToUnits(gameLayout(APP_LAYOUT_SCREEN_HEIGHT));
  for (int r = fromRow; r >= 0; --r) {
    CGem* g = m_cells[cellIndex(column, r)].get();
    if (!g || g->m_state == GemState::Detonating) continue;
    g->m_state = GemState::Kicked;
    int32_t target = g->m_y - h / int32_t(KZFRandom(3) + 1);
    if (target + h > limit) target = limit - h;
    g->m_targetY = target;
    limit = target;
  }
}

// The mirror image of kickAbove for inverted gravity: gems go down, and each must stay at least a
// cell height below the one before it.
void CBoard::kickBelow(int column, int fromRow) {
  if (!onBoard(column, fromRow)) return;
  const int32_t h = m_links.yToUnits(gameLayout(APP_LAYOUT_CELL_HEIGHT));
  int32_t limit = m_links.yToUnits(gameLayout(APP_LAYOUT_SCREEN_Y));
  for (int r = fromRow; r < kSize; ++r) {
    CGem* g = m_cells[cellIndex(column, r)].get();
    if (!g || g->m_state == GemState::Detonating) continue;
    g->m_state = GemState::Kicked;
    int32_t target = g->m_y + h / int32_t(KZFRandom(3) + 1);
    if (target - h < limit) target = limit + h;
    g->m_targetY = target;
    limit = target;
  }
}
