; Ambrel's own Disk II boot PROM (16 sectors), one 256-byte page that runs
; in any slot: it finds its slot through the return address of a JSR to
; IORTS, starts drive 1, builds the table from disk bytes to 6-bit values,
; moves the head out to track 0 and reads physical sector 0 of track 0 to
; $0800. The read routine at $Cn5C reads sector ($3D) of the current track
; to ($26) and repeats for the following sectors while $3D is below the
; count byte at $0800, then enters the boot code at $0801 with X = slot * 16.
;
; Contract at $0801: X = $2B = slot * 16; $26/$27 = the page after the last
; sector read; $3D = the count; motor on, drive 1, read mode, head on track
; 0, $41 = 0. Re-entering $Cn5C reads sector $3D of track $41 to ($26),
; leaving the track of the address field it took in $40; it uses $2C, $3C
; and $0300-$03D5 ($036C-$03D5 hold the table).
;
; Differences a boot sector might notice: the second byte of either
; prologue is not checked; only drive 1 is used (the controller selects it
; at power-up).

SLOT16  = $2B           ; slot * 16
BUF     = $26           ; destination of the sector
SECTOR  = $3D           ; physical sector wanted
TRACK   = $40           ; the track of the last address field read
WANTED  = $41           ; the track a sector is accepted from
TMP     = $2C
CAND    = $3C
AUX     = $0300         ; the 86 two-bit groups, $0300-$0355
TABLE   = $02D6         ; + disk byte ($96 .. $FF): its 6-bit value
COUNT   = $0800
IORTS   = $FF58

DATA    = $C08C         ; + slot * 16: the data latch (Q6 low)
PHASE0  = $C080
MOTORON = $C089
Q7LOW   = $C08E

.segment "CODE"
.org $C600
; The signature the reset scan looks for is in bytes 1, 3, 5 and 7. The
; first two instructions also clear Y for the head-step loop.
        LDY #$20
        LDY #$00
        LDA #$03
        LDA #$3C

        JSR IORTS
        TSX
        LDA $0100,X
        ASL A
        ASL A
        ASL A
        ASL A
        STA SLOT16
        TAX
        LDA Q7LOW,X
        LDA MOTORON,X

; Out to track 0: the phases one at a time in falling order, each one
; twice and on for about 2,000 cycles, 256 times; the last is phase 0.
; The delay counts BUF down to 0, which is also its start value.
step:   TYA
        AND #$06
        ORA SLOT16
        TAX
        LDA PHASE0+1,X
@wait:  DEC BUF
        BNE @wait
        LDA PHASE0,X
        DEY
        BNE step

; The disk bytes: bit 7 set, two neighbouring 1 bits among bits 0-6, and
; at most one pair of neighbouring 0 bits. They rank from 0 upward; Y is 0.
        LDX #$96
@next:  STX CAND
        TXA
        ASL A
        AND CAND
        AND #$7E
        BEQ @skip
        TXA
        EOR #$FF
        STA TMP
        ASL A
        AND TMP
        STA TMP
        SBC #$00        ; carry is clear: the shift took bit 7 of ~X, a 0
        AND TMP
        BNE @skip
        TYA
        STA TABLE,X
        INY
@skip:  INX
        BNE @next
        STX SECTOR
        STX WANTED
        LDA #$08
        STA BUF+1

.assert * <= $C65C, error, "the boot PROM's start-up code runs into the read routine"
        .res $C65C - *, $EA   ; falls through to the read routine
; ---- $Cn5C: read sector SECTOR of the current track to (BUF).
read:   LDX SLOT16
        LDY #$96        ; the third prologue byte looked for
search: LDA DATA,X
        BPL search
        CMP #$D5
        BNE search
@b2:    LDA DATA,X
        BPL @b2
        NOP             ; not the same byte twice
@b3:    LDA DATA,X
        BPL @b3
        STA TMP
        CPY TMP
        BNE search
        CPY #$AD
        BEQ field
; The address field's volume, track and sector, each in two bytes of odd
; and even bits. Each byte decoded is stored at TRACK before the next one
; is read, so TRACK is left holding the track, as programs that step the
; head themselves expect; the sector stays in A.
        LDY #$03
@addr:  STA TRACK
@a1:    LDA DATA,X
        BPL @a1
        SEC
        ROL A
        STA TMP
@a2:    LDA DATA,X
        BPL @a2
        AND TMP
        DEY
        BNE @addr
        CMP SECTOR
        BNE read
        LDA TRACK
        CMP WANTED
        BNE read
        LDY #$AD
        BNE search

; The 86 groups are stored last first, at AUX + 85 down to AUX + 0.
field:  LDA #$00        ; the running XOR of the field
        LDY #$56
@aux:   STY TMP
@a3:    LDY DATA,X
        BPL @a3
        EOR TABLE,Y
        LDY TMP
        DEY
        STA AUX,Y
        BNE @aux
@main:  STY TMP         ; Y = 0 at the first
@m1:    LDY DATA,X
        BPL @m1
        EOR TABLE,Y
        LDY TMP
        STA (BUF),Y
        INY
        BNE @main
@sum:   LDY DATA,X
        BPL @sum
        EOR TABLE,Y
again:  BNE read        ; a bad checksum: read the sector again

; Each byte is its six bits from the field and two from the groups, taken
; low bit first and swapped, groups of bytes 0-85, 86-171 and 172-255.
        LDY #$00
        LDX #$55
@post:  LDA (BUF),Y
        LSR AUX,X
        ROL A
        LSR AUX,X
        ROL A
        STA (BUF),Y
        DEX
        BPL @p1
        LDX #$55
@p1:    INY
        BNE @post

        INC SECTOR
; Loaders that copy this page to RAM and call its read routine for one
; sector at a time put an RTS here, at offset $EF, where a sector is read
; and $3D counts it, as the layout of the 16-sector PROM has it (they set
; $27 themselves). They also move the operands $02D6 (the table) and $0300
; (the groups) of the copy to pages of their own, so this routine names
; its tables by exactly those bases and has no other $00 or $D6 byte
; followed by a byte below 4.
.assert * <= $C6EF, error, "the sector's end moved past offset $EF"
        .res $C6EF - *, $EA
        INC BUF+1
        LDA SECTOR
        CMP COUNT
        BCC again
        LDX SLOT16
        JMP $0801

.assert * <= $C6FF, error, "the boot PROM is longer than its page"
        .res $C6FF - *, $EA
        .byte $00       ; a 16-sector controller
