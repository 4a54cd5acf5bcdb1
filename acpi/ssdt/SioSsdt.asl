// SPDX-License-Identifier: BSD-2-Clause-Patent
/*
 * Super I/O SSDT as a board's firmware volume carries it. The driver
 * rewrites its placeholders at ready-to-boot for the chip it detected:
 *
 *   Name (_DDN, "Com1 (SIO)")  the first ten characters become the board's
 *                              DOS name of the port, or _DDN becomes XDDN
 *                              when the board hides the name
 *   OperationRegion (LGDN ...) offset and length point at the driver's
 *                              16-byte device buffer
 *   Name (SIDP, 0xFF)          the configuration index port's low byte
 *   Device (SIOX)              the fourth character becomes the chip index
 *   "Module"                   chip ID bytes and chip index as hex text
 *
 * The placeholders are chosen so that the compiler keeps the full width of
 * every value the driver rewrites: a DWord region offset, a Word region
 * length and a Byte port (0 and 1 would shrink to ZeroOp and OneOp).
 * Every _DDN string has exactly ten characters, so a board name replaces
 * it whole. The tags appear nowhere else in the table.
 */
DefinitionBlock ("", "SSDT", 2, "MRLWBK", "SIOACPI", 0x00000001)
{
    Scope (\_SB)
    {
        Device (SIOX)
        {
            Name (_HID, EisaId ("PNP0A05"))
            Name (_UID, "Module")
            Name (SIDP, 0xFF)

            // Four records of mode, base address (big-endian) and logical
            // device number, in the order of the driver's device table.
            OperationRegion (LGDN, SystemMemory, 0xFFFF0000, 0x1000)
            Field (LGDN, ByteAcc, NoLock, Preserve)
            {
                MOD0, 8, BAH0, 8, BAL0, 8, LDN0, 8,
                MOD1, 8, BAH1, 8, BAL1, 8, LDN1, 8,
                MOD2, 8, BAH2, 8, BAL2, 8, LDN2, 8,
                MOD3, 8, BAH3, 8, BAL3, 8, LDN3, 8
            }

            // Present when the record's device is in use (mode not 0).
            Method (RSTA, 1, NotSerialized)
            {
                If (Arg0 != 0)
                {
                    Return (0x0F)
                }
                Return (0x00)
            }

            // The 8-byte I/O range at a record's base address (an I/O
            // port descriptor: minimum at byte 2, maximum at byte 4).
            Method (RCRS, 2, NotSerialized)
            {
                Local0 = ResourceTemplate ()
                {
                    IO (Decode16, 0x0000, 0x0000, 0x01, 0x08)
                }
                CreateWordField (Local0, 0x02, IMIN)
                CreateWordField (Local0, 0x04, IMAX)
                IMIN = (Arg0 << 0x08) | Arg1
                IMAX = IMIN
                Return (Local0)
            }

            Device (UAR1)
            {
                Name (_HID, EisaId ("PNP0501"))
                Name (_UID, 0x11)
                Name (_DDN, "Com1 (SIO)")
                Method (_STA, 0, NotSerialized) { Return (RSTA (MOD0)) }
                Method (_CRS, 0, NotSerialized) { Return (RCRS (BAH0, BAL0)) }
            }

            Device (UAR2)
            {
                Name (_HID, EisaId ("PNP0501"))
                Name (_UID, 0x12)
                Name (_DDN, "Com2 (SIO)")
                Method (_STA, 0, NotSerialized) { Return (RSTA (MOD1)) }
                Method (_CRS, 0, NotSerialized) { Return (RCRS (BAH1, BAL1)) }
            }

            Device (UAR3)
            {
                Name (_HID, EisaId ("PNP0501"))
                Name (_UID, 0x13)
                Name (_DDN, "Com3 (SIO)")
                Method (_STA, 0, NotSerialized) { Return (RSTA (MOD2)) }
                Method (_CRS, 0, NotSerialized) { Return (RCRS (BAH2, BAL2)) }
            }

            Device (UAR4)
            {
                Name (_HID, EisaId ("PNP0501"))
                Name (_UID, 0x14)
                Name (_DDN, "Com4 (SIO)")
                Method (_STA, 0, NotSerialized) { Return (RSTA (MOD3)) }
                Method (_CRS, 0, NotSerialized) { Return (RCRS (BAH3, BAL3)) }
            }

            Device (UAR5)
            {
                Name (_HID, EisaId ("PNP0501"))
                Name (_UID, 0x15)
                Name (_DDN, "Com5 (SIO)")
                Method (_STA, 0, NotSerialized) { Return (0x00) }
            }

            Device (UAR6)
            {
                Name (_HID, EisaId ("PNP0501"))
                Name (_UID, 0x16)
                Name (_DDN, "Com6 (SIO)")
                Method (_STA, 0, NotSerialized) { Return (0x00) }
            }

            Device (PAR1)
            {
                Name (_HID, EisaId ("PNP0400"))
                Name (_UID, 0x21)
                Name (_DDN, "Lpt1 (SIO)")
                Method (_STA, 0, NotSerialized) { Return (0x00) }
            }

            Device (PAR2)
            {
                Name (_HID, EisaId ("PNP0400"))
                Name (_UID, 0x22)
                Name (_DDN, "Lpt2 (SIO)")
                Method (_STA, 0, NotSerialized) { Return (0x00) }
            }
        }
    }
}
