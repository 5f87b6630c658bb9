// The node pool: blocks of every size are usable and distinct, freed blocks
// are reused instead of taking new slabs, and blocks may change threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "xml/model/NodePool.h"

namespace {

using namespace icxml;

struct Block {
  unsigned char* data;
  std::size_t size;
};

// Fills each block with a pattern of its own, so that overlapping blocks
// show up as a wrong byte.
void Fill(const std::vector<Block>& blocks) {
  for (std::size_t i = 0; i < blocks.size(); ++i)
    std::memset(blocks[i].data, static_cast<int>(i & 0xFF), blocks[i].size);
}

void ExpectIntact(const std::vector<Block>& blocks) {
  for (std::size_t i = 0; i < blocks.size(); ++i)
    for (std::size_t k = 0; k < blocks[i].size; ++k)
      ASSERT_EQ(blocks[i].data[k], static_cast<unsigned char>(i & 0xFF)) << "block " << i << " byte " << k;
}

std::vector<Block> AllocateMany(std::size_t count, std::size_t size) {
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < count; ++i)
    blocks.push_back({static_cast<unsigned char*>(nodepool::Allocate(size)), size});
  return blocks;
}

void ReleaseAll(const std::vector<Block>& blocks) {
  for (const Block& b : blocks) nodepool::Release(b.data, b.size);
}

TEST(NodePool, EverySizeGivesAlignedDistinctBlocks) {
  std::vector<Block> blocks;
  for (std::size_t size = 1; size <= nodepool::MaxPooledSize + 40; size += 7)
    for (int k = 0; k < 50; ++k) blocks.push_back({static_cast<unsigned char*>(nodepool::Allocate(size)), size});
  std::set<unsigned char*> distinct;
  for (const Block& b : blocks) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data) % nodepool::Granule, 0u);
    distinct.insert(b.data);
  }
  EXPECT_EQ(distinct.size(), blocks.size());
  Fill(blocks);
  ExpectIntact(blocks);
  ReleaseAll(blocks);
}

TEST(NodePool, FreedBlocksAreReusedWithoutNewSlabs) {
  const std::ptrdiff_t balance = nodepool::ThreadBalance();
  const std::size_t handedOut = nodepool::ThreadHandedOut();
  ReleaseAll(AllocateMany(20000, 112));
  EXPECT_EQ(nodepool::ThreadBalance(), balance);
  EXPECT_EQ(nodepool::ThreadHandedOut(), handedOut + 20000 * 112);
  const std::size_t slabs = nodepool::SlabBytes();
  std::vector<Block> again = AllocateMany(20000, 100);  // the same size class
  EXPECT_EQ(nodepool::SlabBytes(), slabs);
  EXPECT_EQ(nodepool::ThreadBalance(), balance + 20000 * 112);
  Fill(again);
  ExpectIntact(again);
  ReleaseAll(again);
}

TEST(NodePool, BlocksFreedOnOtherThreadsComeBackIntact) {
  // Made here, freed on a thread that then ends: its lists go to the shared
  // store, from which this thread and a new one draw again.
  std::vector<Block> made = AllocateMany(5000, 160);
  std::thread([&made] { ReleaseAll(made); }).join();

  std::vector<Block> mine = AllocateMany(3000, 160);
  std::vector<Block> theirs;
  std::thread([&theirs] { theirs = AllocateMany(3000, 160); }).join();

  std::vector<Block> all = mine;
  all.insert(all.end(), theirs.begin(), theirs.end());
  std::set<unsigned char*> distinct;
  for (const Block& b : all) distinct.insert(b.data);
  EXPECT_EQ(distinct.size(), all.size());
  Fill(all);
  ExpectIntact(all);
  std::thread([&theirs] { ReleaseAll(theirs); }).join();
  ReleaseAll(mine);
}

TEST(NodePool, BlocksCarvedFromTailsOfEndedThreadsStayApart) {
  // Each thread leaves the rest of its region behind at a different offset;
  // the blocks carved from those tails later must not overlap live blocks
  // (the sanitizer build also sees a block running past its slab).
  std::vector<Block> live;
  for (std::size_t t = 0; t < 24; ++t) {
    std::vector<Block> made;
    std::thread([&made, t] {
      for (std::size_t k = 0; k < 700 + 97 * t; ++k) {
        const std::size_t size = 1 + (k * 37 + t * 11) % nodepool::MaxPooledSize;
        made.push_back({static_cast<unsigned char*>(nodepool::Allocate(size)), size});
      }
    }).join();
    live.insert(live.end(), made.begin(), made.end());
  }
  std::vector<Block> large = AllocateMany(20000, nodepool::MaxPooledSize);
  live.insert(live.end(), large.begin(), large.end());
  std::set<unsigned char*> distinct;
  for (const Block& b : live) distinct.insert(b.data);
  EXPECT_EQ(distinct.size(), live.size());
  Fill(live);
  ExpectIntact(live);
  ReleaseAll(live);
}

}  // namespace
