#!/usr/bin/env python3
"""What the firmware's system tests need beside QEMU: random scripts, and serial lines made
of pseudo-terminals, one that never answers and one that relays to QEMU's and damages a byte.

  link_tools.py scripts DIR COUNT SEED   write COUNT random scripts into DIR
  link_tools.py silent                   print a line's device; answer nothing until killed
  link_tools.py relay DEVICE CHANGE_AT   print a line's device; relay it to DEVICE, changing
                                         the CHANGE_AT-th byte that DEVICE sends (from 1)
"""
import os
import pty
import random
import select
import sys
import tty


def scripts(directory, count, seed):
    rng = random.Random(seed)
    simple = ["power", "start", "charge", "stop-charge", "low-battery", "clear-low-battery",
              "dust", "timer-expired", "status", "charge-tick", "help"]
    levels = ["-5", "0", "1", "4", "5", "6", "9", "10", "11", "50", "94", "95", "96", "99",
              "100", "101", "x", "2147483648"]
    waits = ["1ms", "4999ms", "5000ms", "5001ms", "2s", "5s", "250ms", "0ms", "12s", "3", "soon"]
    fields = {"mode": ["Off", "StandbyMode", "NormalMode", "BoostMode", "LowBatteryMode"],
              "cleanerMode": ["off", "normal", "boost"], "battery": ["100", "5", "0", "50"],
              "motor": ["moving", "stopped"], "charging": ["on", "off"],
              "motorDirection": ["FRONT", "LEFT", "RIGHT", "BACK"], "power": ["on", "off"],
              "motorForward": ["true", "false"], "dustSensor": ["active", "inactive"]}
    os.makedirs(directory, exist_ok=True)
    for number in range(count):
        lines = ["# Expected result: FAIL"] if rng.random() < 0.5 else []
        for _ in range(rng.randint(5, 60)):
            kind = rng.randrange(9)
            if kind < 2:
                lines.append(rng.choice(simple))
            elif kind == 2:
                lines.append("battery " + rng.choice(levels))
            elif kind == 3:
                lines.append("wait " + rng.choice(waits))
            elif kind == 4:
                flags = rng.randrange(10)
                lines.append("obstacle" if flags == 8 else "obstacle 1" if flags == 9 else
                             "obstacle %d %d %d" % (flags & 1, (flags >> 1) & 1, (flags >> 2) & 1))
            elif kind == 5:
                lines.append("charge-tick %d" % rng.randrange(40))
            elif kind == 6:
                field = rng.choice(sorted(fields))
                lines.append("expect %s %s" % (field, rng.choice(fields[field])))
            elif kind == 7:
                lines.extend(["dust"] * rng.randrange(400))
                lines.extend(["power", "start", "dust", "wait %dms" % rng.randrange(6000)])
            else:
                lines.append(rng.choice(["strat", "start", "power", "dust", "exit"]))
        with open(os.path.join(directory, "r%04d.zelk" % number), "w") as out:
            out.write("\n".join(lines) + "\n")


def open_line():
    master, slave = pty.openpty()
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
    return master, slave


def silent():
    master, _slave = open_line()
    while True:
        select.select([master], [], [])
        os.read(master, 4096)  # swallowed


def relay(device, change_at):
    master, _slave = open_line()
    board = os.open(device, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(board)
    from_board = 0
    while True:
        ready, _, _ = select.select([master, board], [], [])
        if master in ready:
            os.write(board, os.read(master, 4096))
        if board in ready:
            data = bytearray(os.read(board, 4096))
            for i in range(len(data)):
                from_board += 1
                if from_board == change_at:
                    data[i] ^= 0x10
            os.write(master, bytes(data))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "scripts":
        scripts(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif command == "silent":
        silent()
    elif command == "relay":
        relay(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
