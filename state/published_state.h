#pragma once
// What the queries read while a request may be running, and how the two
// sides keep apart.
//
// The geometry (the sizes and indices of the pasr_manager record,
// num_ddr_segments, and each segment's segment_idx, start_idx and
// num_memblks) is written by start-up only, and never changed by a request.
// So is allocated_bytes_path, through which the figures read the blocks'
// files; those files are the kernel's, and a query reads them while a
// request writes state files beside them. A start-up can run again in the
// process (another PasrManager constructed), replacing the record: it holds
// record_lock() exclusively, and every query holds it shared for as long as
// it reads the record, so a query never reads a record being freed. Queries
// share it with each other and with requests, which never take it.
//
// Segment states and block bytes change after start-up only inside the
// request engines, which run one at a time under service_lock(): block
// bytes in change_blocks (hotplug/segment_blocks.cpp), segment states at the
// end of a segment's blocks in __attemptOffline and __attemptOnline
// (hotplug/segment_ops.cpp) and in the all-segment walks
// (hotplug/all_segments.cpp). Every such store goes through the two
// functions below, under table_lock(); a query holds table_lock() while it
// reads states and never takes service_lock(). So a query waits at most for
// one byte's store, never for a block write, and sees the table as it stood
// between two stores: a segment counts offline only once all its blocks
// are, since its state changes after its last block.
//
// The engines read these bytes without table_lock(): they are the only
// writer, and service_lock() orders one request after the other.

#include "state/manager_state.h"

#include <mutex>
#include <shared_mutex>

namespace vendor::xol::memory::pasrmanager::V1_0::implementation {

// Held only for a store or for reading states, never across file access.
std::mutex& table_lock();

// Exclusive for a start-up, shared for a query's reading of the record.
std::shared_mutex& record_lock();

// The engines' stores of the byte of block memblock_index (a block of the
// segment) and of a segment's state.
void publish_block_state(pasr_ddr_segment& segment, uint64_t memblock_index, uint8_t state);
void publish_segment_state(pasr_ddr_segment& segment, uint8_t state);

}  // namespace vendor::xol::memory::pasrmanager::V1_0::implementation
