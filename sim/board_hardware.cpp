/*
 * Puts the board's devices on one port bus and derives the time-stamp counter from that bus's
 * virtual clock.
 */
#include "board_hardware.h"

namespace sim {

BoardHardware::BoardHardware(const BoardConfig &board)
    : tscHz_(board.tscHz),
      pmTimer_(bus_.clock(), kPmTimerPort, board.pmTimerStart, board.pmTimerFrozen),
      pcie_(board.pmControl) {
  if (board.chipPort) {
    chip_ = std::make_unique<ChipF81216A>(*board.chipPort, board.chipId1, board.chipId2);
    bus_.attach(chip_.get());
    uarts_ = std::make_unique<Uart16550Bank>(*chip_);
    bus_.attach(uarts_.get());
  }
  bus_.attach(&pmTimer_);
}

void BoardHardware::reset(const BoardConfig &board) {
  bus_.reset();
  if (chip_) {
    chip_->powerOn();
    uarts_->powerOn();
  }
  pcie_ = PciExpressConfig(board.pmControl);
}

uint64_t BoardHardware::timeStamp() {
  bus_.clock().advance(kTimeStampReadNanoseconds);
  // The product needs 128 bits: at 2.4 GHz it would overflow 64 bits after about 7.7 seconds of
  // virtual time.
  unsigned __int128 ticks = static_cast<unsigned __int128>(bus_.clock().nanoseconds()) * tscHz_ / 1000000000u;
  return static_cast<uint64_t>(ticks);
}

}  // namespace sim
