; Ambrel's stand-in main ROM for the Apple II family: one source, one
; 16 KB image of $C000-$FFFF per model (MODEL is given on the ca65 command
; line). It holds a small monitor with the documented entry points, the
; reset and autostart sequence, the per-model ID bytes and, on the //e
; class, an internal $Cxxx ROM that only routes PR#3 back to 40 columns.
; There is no BASIC: $E000/$E003 say so and fall into the monitor.
;
; Every entry point is placed with ENTRY, which stops the build when the
; code before it has grown past the address, so no entry can move.

M_APPLE2O   = 0
M_APPLE2A   = 1
M_APPLE2P   = 2
M_APPLE2E   = 3
M_APPLE2EE  = 4
M_APPLE2C   = 5

.ifndef MODEL
MODEL = M_APPLE2EE
.endif

IIE_CLASS = (MODEL >= M_APPLE2E)

; ---- zero page and page 3
WNDLFT  = $20
WNDWDTH = $21
WNDTOP  = $22
WNDBTM  = $23
CH      = $24
CV      = $25
GBASL   = $26
GBASH   = $27
BASL    = $28
BASH    = $29
BAS2L   = $2A
BAS2H   = $2B
H2      = $2C
V2      = $2D
MASK    = $2E
FORMAT  = $2E          ; disassembler: the instruction's addressing mode
LENGTH  = $2F          ; disassembler: its length less one
COLOR   = $30
MODE    = $31          ; monitor: 0 address, 1 deposit
INVFLG  = $32
PROMPT  = $33
DIGITS  = $34          ; monitor: hex digits just read
YSAV1   = $35          ; COUT1 keeps Y here
CSWL    = $36
CSWH    = $37
KSWL    = $38
KSWH    = $39
A1L     = $3C
A1H     = $3D
A2L     = $3E
A2H     = $3F
EXAMINE = $40          ; monitor: an address waits to be shown
PCL     = $3A          ; disassembler: the instruction shown
PCH     = $3B
LCOUNT  = $2D          ; lister: lines still to show
LTMP    = $2C          ; lister: scratch
A4L     = $42
A4H     = $43
ACC     = $45
XREG    = $46
YREG    = $47
STATUS  = $48
SPNT    = $49
RNDL    = $4E
RNDH    = $4F
HCOLOR  = $E4
HPAG    = $E6
HPTR    = $1A          ; hi-res clear/fill pointer
HFILL   = $1C
IN      = $0200
BRKV    = $03F0
SOFTEV  = $03F2
PWREDUP = $03F4
AMPERV  = $03F5
USRADR  = $03F8
NMIJ    = $03FB
IRQLOC  = $03FE

KBD     = $C000
KBDSTRB = $C010
SPKR    = $C030

.macro ENTRY addr
  .if * > addr
    .error "entry point moved: the code before it is too long"
  .endif
  .res addr - *
.endmacro

.macro ASC text
  .repeat .strlen(text), i
    .byte .strat(text, i) | $80
  .endrep
.endmacro

.segment "CODE"
.org $C000

; ---- $C000-$CFFF: the internal ROM of the //e class (never seen at $C0xx)
        ENTRY $C300
.if IIE_CLASS
        ; PR#3: no 80-column firmware here, so keep 40 columns.
        LDA #<COUT1
        STA CSWL
        LDA #>COUT1
        STA CSWH
        JMP COUT1
.endif

; ---- $D000: the stand-in marker
        ENTRY $D000
        .byte "AMBREL STAND-IN ROM v1 "
.if MODEL = M_APPLE2O
        .byte "apple2o"
.elseif MODEL = M_APPLE2A
        .byte "apple2a"
.elseif MODEL = M_APPLE2P
        .byte "apple2plus"
.elseif MODEL = M_APPLE2E
        .byte "apple2e"
.elseif MODEL = M_APPLE2EE
        .byte "apple2e_enhanced_aw"
.else
        .byte "apple2c_orig"
.endif
        .byte 0

; Memory tests tell the language card's RAM from ROM by the byte here,
; $53 in every II-series ROM with BASIC.
        ENTRY $D17B
        .byte $53

        ENTRY $D683
        RTS

; ---- $E000: where BASIC would start
        ENTRY $E000
        JMP NOBASIC
        JMP NOBASIC
NOBASIC:
        JSR CROUT
        LDY #0
@p:     LDA NOBASICMSG,Y
        BEQ @e
        JSR COUT
        INY
        BNE @p
@e:     JMP MONZ
NOBASICMSG:
        ASC "NO BASIC IN STAND-IN ROM"
        .byte 0

; ---- the monitor's command loop (entered at MONZ)
; A line holds hex numbers and command letters: "AAAA" shows a byte,
; "AAAA.BBBB" dumps a range eight bytes to a line, "AAAA: XX YY .." deposits
; from AAAA on, "AAAAG" runs the code there and "AAAAL" lists twenty
; instructions (a bare "L" goes on where the last list ended).
MONLOOP:
        LDA #$AA
        STA PROMPT
        LDA CH              ; a fresh line needs no CR first
        BEQ @fresh
        JSR CROUT
@fresh: JSR GETLN
        LDY #0
        STY MODE
        STY EXAMINE
@next:  JSR GETHEX
        LDX DIGITS
        BEQ @word
        LDX MODE
        BEQ @addr
        DEX
        BEQ @store
        TYA                 ; a range's end: dump A1..A2
        PHA
        JSR DUMP
        PLA
        TAY
        LDA #0
        STA MODE
        JMP @next
@store: LDA A2L
        LDX #0
        STA (A1L,X)
        INC A1L
        BNE @next
        INC A1H
        JMP @next
@addr:  LDA A2L
        STA A1L
        LDA A2H
        STA A1H
        INC EXAMINE
        JMP @next
@word:  INY
        CMP #$A0
        BEQ @next
        LDX #1
        CMP #$BA            ; ":" deposits
        BEQ @mode
        INX
        CMP #$AE            ; "." ends a range
        BEQ @mode
        CMP #$C7
        BEQ @go
        CMP #$CC
        BEQ @list
        CMP #$8D
        BEQ @end
        JSR BELL
        JMP MONLOOP
@mode:  STX MODE
        LDA #0
        STA EXAMINE
        JMP @next
@go:    JSR GOA1
        JMP MONLOOP
@list:  TYA
        PHA
        JSR LIST
        PLA
        TAY
        LDA #0
        STA EXAMINE
        JMP @next
@end:   LDA EXAMINE
        BEQ @done
        LDA MODE
        BNE @done
        JSR SHOWA1
@done:  JMP MONLOOP

; A new line (when the cursor is not at its start) and "AAAA-" for A1.
ADDRLN: LDA CH
        BEQ @a
        JSR CROUT
@a:     LDA A1H
        LDX A1L
        JSR PRNTAX
        LDA #$AD
        JMP COUT

; Dumps A1..A2 inclusive, a new line at every eighth address; A1 ends
; past the range.
DUMP:   JSR ADDRLN
@b:     LDA #$A0
        JSR COUT
        LDY #0
        LDA (A1L),Y
        JSR PRBYTE
        LDA A1L
        CMP A2L
        LDA A1H
        SBC A2H
        PHP
        INC A1L
        BNE @c
        INC A1H
@c:     PLP
        BCS @x
        LDA A1L
        AND #$07
        BNE @b
        JSR ADDRLN
        JMP @b
@x:     RTS

; Lists twenty instructions from A1, leaving A1 at the next one: each
; "AAAA-   XX XX XX   MNE OPERAND".
LIST:   LDA A1L
        STA PCL
        LDA A1H
        STA PCH
        LDA #20
        STA LCOUNT
@l:     LDA CH
        BEQ @a
        JSR CROUT
@a:     LDA PCH
        LDX PCL
        JSR PRNTAX
        LDA #$AD
        JSR COUT
        LDX #3
        JSR PRBL2
        LDA (PCL,X)         ; X = 0 after PRBL2
        JSR INSDS2          ; Y = 0
        PHA
@byte:  LDA (PCL),Y         ; the bytes, padded to three
        JSR PRBYTE
        LDX #1
@pad:   JSR PRBL2
        CPY LENGTH
        INY
        BCC @byte
        LDX #3
        CPY #3
        BCC @pad
        LDX #2
        JSR PRBL2
        PLA
        JSR PRMNB
        JSR PCADJ
        STA PCL
        STY PCH
        DEC LCOUNT
        BNE @l
        LDA PCL
        STA A1L
        LDA PCH
        STA A1H
        RTS

; INSDS2's body: FORMAT and LENGTH of opcode A, kept in A; Y = 0.
INSDS2B:
        PHA
        LSR                 ; the even opcode's mode is the low nibble
        TAX
        LDA DISMD,X
        BCC @lo
        LSR
        LSR
        LSR
        LSR
@lo:    AND #$0F
        STA FORMAT
        TAX
        LDA MODELEN,X
        STA LENGTH
        LDY #0
        PLA
        RTS

; The mnemonic of opcode A and the operand of the instruction at PC:
; "MNE $HHLL,X" and so on.
PRMNB:  TAY
        LDA DISMN,Y
        STA LTMP            ; three times the number: the name's offset
        ASL
        ADC LTMP
        TAX
        LDA DISNM,X
        JSR COUT
        LDA DISNM+1,X
        JSR COUT
        LDA DISNM+2,X
        JSR COUT
        LDX FORMAT
        CPX #2              ; implied and accumulator: no operand
        BCC @x
        LDX #1
        JSR PRBL2
        LDX FORMAT
        LDA MODEPRE,X
        BEQ @dol
        JSR COUT
@dol:   LDA #$A4
        JSR COUT
        CPX #12
        BEQ @rel
        LDY LENGTH
        CPY #2
        BCC @one
        LDA (PCL),Y
        JSR PRBYTE
@one:   LDY #1
        LDA (PCL),Y
        JSR PRBYTE
        JMP @suf
@rel:   LDY #1              ; the branch's target: PC + 2 + the offset
        LDA (PCL),Y
        SEC
        JSR PCADJ3
        TAX
        INX
        BNE @r
        INY
@r:     TYA
        JSR PRBYTE
        TXA
        JSR PRBYTE
@suf:   LDX FORMAT
        LDA MODESUF,X
        BEQ @x
        JSR COUT
        LDA MODESUF2,X
        BEQ @x
        JSR COUT
        LDA MODESUF3,X
        BEQ @x
        JSR COUT
@x:     RTS

; A CR and "YYXX-" (INSDS1's address); Y = 0.
PRYX2:  JSR CROUT
        JSR PRNTYX
        LDY #0
        LDA #$AD
        JMP COUT

; Per addressing mode (implied, accumulator, #, zp, zp-X, zp-Y, abs,
; abs-X, abs-Y, (abs), (zp-X), (zp)-Y, relative, (zp), (abs-X)): the
; instruction's length less one, the operand's opening character and its
; closing characters.
MODELEN:
        .byte 0,0,1,1,1,1,2,2,2,2,1,1,1,1,2
MODEPRE:
        .byte 0,0,$A3,0,0,0,0,0,0,$A8,$A8,$A8,0,$A8,$A8
MODESUF:
        .byte 0,0,0,0,$AC,$AC,0,$AC,$AC,$A9,$AC,$A9,0,$A9,$AC
MODESUF2:
        .byte 0,0,0,0,$D8,$D9,0,$D8,$D9,0,$D8,$AC,0,0,$D8
MODESUF3:
        .byte 0,0,0,0,0,0,0,0,0,0,$A9,$D9,0,0,$A9

; The disassembler's tables: per opcode the mnemonic's number (0 for
; none) and its addressing mode, two modes a byte (the even opcode's in
; the low nibble); the mnemonics three letters each.
DISMN:
        .byte $0C,$24,$00,$00,$3C,$24,$03,$00,$26,$24,$03,$00,$3C,$24,$03,$00
        .byte $0A,$24,$24,$00,$3B,$24,$03,$00,$0F,$24,$1A,$00,$3B,$24,$03,$00
        .byte $1E,$02,$00,$00,$07,$02,$2D,$00,$2A,$02,$2D,$00,$07,$02,$2D,$00
        .byte $08,$02,$02,$00,$07,$02,$2D,$00,$32,$02,$16,$00,$07,$02,$2D,$00
        .byte $2F,$19,$00,$00,$00,$19,$22,$00,$25,$19,$22,$00,$1D,$19,$22,$00
        .byte $0D,$19,$19,$00,$00,$19,$22,$00,$11,$19,$28,$00,$00,$19,$22,$00
        .byte $30,$01,$00,$00,$38,$01,$2E,$00,$29,$01,$2E,$00,$1D,$01,$2E,$00
        .byte $0E,$01,$01,$00,$38,$01,$2E,$00,$34,$01,$2C,$00,$1D,$01,$2E,$00
        .byte $0B,$35,$00,$00,$37,$35,$36,$00,$18,$07,$3E,$00,$37,$35,$36,$00
        .byte $04,$35,$35,$00,$37,$35,$36,$00,$40,$35,$3F,$00,$38,$35,$38,$00
        .byte $21,$1F,$20,$00,$21,$1F,$20,$00,$3A,$1F,$39,$00,$21,$1F,$20,$00
        .byte $05,$1F,$1F,$00,$21,$1F,$20,$00,$12,$1F,$3D,$00,$21,$1F,$20,$00
        .byte $15,$13,$00,$00,$15,$13,$16,$00,$1C,$13,$17,$00,$15,$13,$16,$00
        .byte $09,$13,$13,$00,$00,$13,$16,$00,$10,$13,$27,$00,$00,$13,$16,$00
        .byte $14,$31,$00,$00,$14,$31,$1A,$00,$1B,$31,$23,$00,$14,$31,$1A,$00
        .byte $06,$31,$31,$00,$00,$31,$1A,$00,$33,$31,$2B,$00,$00,$31,$1A,$00
DISMD:
        .byte $A0,$00,$33,$03,$20,$01,$66,$06,$BC,$0D,$43,$04,$80,$01,$76,$07
        .byte $A6,$00,$33,$03,$20,$01,$66,$06,$BC,$0D,$44,$04,$80,$01,$77,$07
        .byte $A0,$00,$30,$03,$20,$01,$66,$06,$BC,$0D,$40,$04,$80,$00,$70,$07
        .byte $A0,$00,$33,$03,$20,$01,$69,$06,$BC,$0D,$44,$04,$80,$00,$7E,$07
        .byte $AC,$00,$33,$03,$20,$00,$66,$06,$BC,$0D,$44,$05,$80,$00,$76,$07
        .byte $A2,$02,$33,$03,$20,$00,$66,$06,$BC,$0D,$44,$05,$80,$00,$77,$08
        .byte $A2,$00,$33,$03,$20,$00,$66,$06,$BC,$0D,$40,$04,$80,$00,$70,$07
        .byte $A2,$00,$33,$03,$20,$00,$66,$06,$BC,$0D,$40,$04,$80,$00,$70,$07
DISNM:
        ASC "???ADCANDASLBCCBCSBEQBIT"
        ASC "BMIBNEBPLBRABRKBVCBVSCLC"
        ASC "CLDCLICLVCMPCPXCPYDECDEX"
        ASC "DEYEORINCINXINYJMPJSRLDA"
        ASC "LDXLDYLSRNOPORAPHAPHPPHX"
        ASC "PHYPLAPLPPLXPLYROLRORRTI"
        ASC "RTSSBCSECSEDSEISTASTXSTY"
        ASC "STZTAXTAYTRBTSBTSXTXATXS"
        ASC "TYA"

; The base of text row A (0-23) in lo, hi: $400 + (A mod 8) * $80 +
; (A / 8) * 40, computed so that X and Y are kept.
.macro ROWBASE lo, hi
        PHA
        LSR
        AND #$03
        ORA #$04
        STA hi
        PLA
        PHA
        AND #$18
        STA lo
        ASL                 ; 40 = 8 * 5; no carry out of a byte below $20
        ASL
        ADC lo
        STA lo
        PLA
        LSR
        BCC :+
        LDA lo
        ORA #$80
        STA lo
:
.endmacro

GBASB:  ROWBASE GBASL, GBASH
        RTS

VLINEB: PHA
        JSR PLOT
        PLA
        CMP V2
        BCS @e
        ADC #1
        BCC VLINEB
@e:     RTS

; Lo-res clear of text rows 0..A (lo-res rows 0..2A+1) to colour 0.
CLRB:   STA MASK
        TXA
        PHA
        TYA
        PHA
        LDX MASK
@r:     TXA
        JSR GBASB
        LDY #39
        LDA #0
@c:     STA (GBASL),Y
        DEY
        BPL @c
        DEX
        BPL @r
        PLA
        TAY
        PLA
        TAX
        RTS

; ---- hi-res page clear and fill
        ENTRY $F3F2
HCLR:   LDA #$00
        BEQ HFILLA
        ENTRY $F3F6
HFILLE: LDA HCOLOR
HFILLA: STA HFILL
        LDA HPAG
        STA HPTR+1
        LDY #0
        STY HPTR
@o:     LDA HFILL
@l:     STA (HPTR),Y
        INY
        BNE @l
        INC HPTR+1
        LDA HPTR+1
        SEC
        SBC HPAG
        CMP #$20
        BCC @o
        RTS

        ENTRY $F5CB
        RTS

; ---- $F800: the monitor
        ENTRY $F800
PLOT:   LSR
        PHP
        JSR GBASCALC
        PLP
        LDA #$0F
        BCC @m
        LDA #$F0
@m:     STA MASK
        LDA (GBASL),Y
        EOR COLOR
        AND MASK
        EOR (GBASL),Y
        STA (GBASL),Y
        RTS
        ENTRY $F819
HLINE:  PHA
        JSR PLOT
        PLA
        CPY H2
        BCS @e
        INY
        BCC HLINE
@e:     RTS
        ENTRY $F828
VLINE:  JMP VLINEB
        ENTRY $F832
CLRSCR: LDA #23
        BNE CLRJ
        ENTRY $F836
CLRTOP: LDA #19
CLRJ:   JMP CLRB
        ENTRY $F847
GBASCALC:
        JMP GBASB
        ENTRY $F85F
NEXTCOL:
        LDA COLOR
        CLC
        ADC #3
        ENTRY $F864
SETCOL: AND #$0F
        STA COLOR
        ASL
        ASL
        ASL
        ASL
        ORA COLOR
        STA COLOR
        RTS
        ENTRY $F871
SCRN:   LSR
        PHP
        JSR GBASCALC
        LDA (GBASL),Y
        PLP
        BCC @e
        LSR
        LSR
        LSR
        LSR
@e:     AND #$0F
        RTS

; ---- the disassembler's entry points: INSDS1 shows "AAAA-" for PC and
; falls into INSDS2 with the opcode there; INSDS2 sets FORMAT and LENGTH
; for opcode A (kept in A, Y = 0); INSTDSP shows the whole line, from
; "AAAA-   XX XX XX" on; $F8EA shows the mnemonic of the opcode in A and
; the operand, and PCADJ gives in A (low) and Y the address after the
; instruction at PC.
        ENTRY $F882
INSDS1: LDX PCL
        LDY PCH
        JSR PRYX2
        JSR PRBLNK
        LDA (PCL,X)
        ENTRY $F88E
INSDS2: JMP INSDS2B
        ENTRY $F8D0
INSTDSP:
        JSR INSDS1
        PHA
@byte:  LDA (PCL),Y
        JSR PRBYTE
        LDX #1
@pad:   JSR PRBL2
        CPY LENGTH
        INY
        BCC @byte
        LDX #3
        CPY #4
        BCC @pad
        PLA
        ENTRY $F8EA
PRMN:   JMP PRMNB

        ENTRY $F940
PRNTYX: TYA
        ENTRY $F941
PRNTAX: JSR PRBYTE
        ENTRY $F944
PRNTX:  TXA
        JMP PRBYTE
        ENTRY $F948
PRBLNK: LDX #3
        ENTRY $F94A
PRBL2:  LDA #$A0
        JSR COUT
        DEX
        BNE PRBL2
        RTS
        ENTRY $F953
PCADJ:  SEC
PCADJ2: LDA LENGTH
PCADJ3: LDY PCH             ; A (signed) + carry + PC
        TAX
        BPL @f
        DEY
@f:     ADC PCL
        BCC @x
        INY
@x:     RTS

; COUT1's control characters.
CTLOUT: CMP #$8D
        BNE @1
        JMP CR
@1:     CMP #$8A
        BNE @2
        JMP LF
@2:     CMP #$88
        BNE @3
        JMP BS
@3:     CMP #$87
        BNE @4
        JMP BELL1
@4:     RTS

BANNER: ASC "STAND-IN ROM (NO BASIC)"
        .byte $8D
.if MODEL = M_APPLE2O
        ASC "APPLE ]["
.elseif MODEL = M_APPLE2A
        ASC "APPLE ][ (AUTOSTART)"
.elseif MODEL = M_APPLE2P
        ASC "APPLE ][+"
.elseif MODEL = M_APPLE2E
        ASC "APPLE //E"
.elseif MODEL = M_APPLE2EE
        ASC "APPLE //E ENHANCED"
.else
        ASC "APPLE //C"
.endif
        .byte $8D, 0

; The text-window routines' bodies.
VTABZB: ROWBASE BASL, BASH
        LDA BASL
        CLC
        ADC WNDLFT
        STA BASL
        RTS

CLEOPB: TXA
        PHA
        LDX CV
@l:     TXA
        JSR VTABZ
        JSR CLEOLZ
        LDY #0
        INX
        CPX WNDBTM
        BCC @l
        PLA
        TAX
        JMP VTAB

HOMEB:  LDA WNDTOP
        STA CV
        LDY #0
        STY CH
        JMP CLEOP1

LFB:    INC CV
        LDA CV
        CMP WNDBTM
        BCS @s
        JMP VTAB
@s:     DEC CV
        JMP SCROLL

SCROLLB:
        TXA
        PHA
        TYA
        PHA
        LDX WNDTOP
@l:     TXA
        JSR VTABZ
        LDA BASL
        STA BAS2L
        LDA BASH
        STA BAS2H
        INX
        CPX WNDBTM
        BCS @last
        TXA
        JSR VTABZ
        LDY WNDWDTH
        DEY
@c:     LDA (BASL),Y
        STA (BAS2L),Y
        DEY
        BPL @c
        BMI @l
@last:  LDY #0
        JSR CLEOLZ
        PLA
        TAY
        PLA
        TAX
        JMP VTAB

        ENTRY $FA40
IRQ:    STA ACC
        PLA
        PHA
        ASL
        ASL
        ASL
        BMI @brk
        JMP (IRQLOC)
@brk:   LDA ACC
        JSR SAVE
        JMP (BRKV)

        ENTRY $FA62
RESET:
.if MODEL = M_APPLE2O
        JMP OLDRST
.else
        CLD
        LDA $C082
        LDA $C051
        LDA $C054
        LDA $C052
        LDA $C056
        LDA KBDSTRB
  .if IIE_CLASS
        STA $C00C
        STA $C00E
        STA $C000
  .endif
        JSR SETNORM
        JSR INIT
        JSR SETVID
        JSR SETKBD
        LDA SOFTEV+1
        EOR #$A5
        CMP PWREDUP
        BNE @cold
        JMP (SOFTEV)
@cold:  JSR COLD
        ; Boot scan, slot 7 down to 1: the first card page with the boot
        ; signature wins.
        LDA #0
        STA $00
        LDA #$C7
        STA $01
@s:     LDY #1
        LDA ($00),Y
        CMP #$20
        BNE @n
        LDY #3
        LDA ($00),Y
        BNE @n
        LDY #5
        LDA ($00),Y
        CMP #$03
        BNE @n
        LDY #7
        LDA ($00),Y
        CMP #$3C
        BNE @n
        JMP ($0000)
@n:     DEC $01
        LDA $01
        CMP #$C0
        BNE @s
        JMP $E000
.endif

        ENTRY $FB1E
PREAD:  LDA $C070
        LDY #0
        NOP
        NOP
@l:     LDA $C064,X
        BPL @e
        INY
        BNE @l
        DEY
@e:     RTS

; The text window at full screen, text mode, cursor on the bottom line.
INIT:   LDA #0
        STA WNDLFT
        STA WNDTOP
        LDA #40
        STA WNDWDTH
        LDA #24
        STA WNDBTM
        LDA $C051
        LDA $C054
        LDA #23
        STA CV
.if MODEL = M_APPLE2O
        ; Reset comes straight here: a cold start has no valid power-up byte.
        JSR VTAB
        LDA SOFTEV+1
        EOR #$A5
        CMP PWREDUP
        BEQ @w
        JSR SETVID          ; the banner goes through COUT
        JSR SETKBD
        JMP COLD
@w:     RTS
.else
        JMP VTAB
.endif

; Cold start: the page-3 vectors, a clear screen and the banner.
COLD:   LDA #<BRKDISP
        STA BRKV
        LDA #>BRKDISP
        STA BRKV+1
        LDA #<MONZ
        STA SOFTEV
        LDA #>MONZ
        STA SOFTEV+1
        EOR #$A5
        STA PWREDUP
        LDA #$4C
        STA AMPERV
        STA USRADR
        STA NMIJ
        LDA #<IORTS
        STA AMPERV+1
        LDA #>IORTS
        STA AMPERV+2
        LDA #<MON
        STA USRADR+1
        STA NMIJ+1
        STA IRQLOC
        LDA #>MON
        STA USRADR+2
        STA NMIJ+2
        STA IRQLOC+1
        JSR HOME
        LDY #0
@p:     LDA BANNER,Y
        BEQ @e
        JSR COUT
        INY
        BNE @p
@e:     RTS

        ENTRY $FBB3
.if MODEL = M_APPLE2O
        .byte $38
.elseif MODEL <= M_APPLE2P
        .byte $EA
.else
        .byte $06
.endif
.if MODEL = M_APPLE2C
        ENTRY $FBBF
        .byte $FF
.endif
        ENTRY $FBC0
.if MODEL = M_APPLE2E
        .byte $EA
.elseif MODEL = M_APPLE2EE
        .byte $E0
.elseif MODEL = M_APPLE2C
        .byte $00
.else
        .byte $00
.endif

        ENTRY $FBDD
BELL1:  LDA #$40
        JSR WAIT
        NOP
        NOP
        ENTRY $FBE4
BELL2:  JMP BELLB
        ENTRY $FBF0
STORADV:
        LDY CH
        STA (BASL),Y
        ENTRY $FBF4
ADVANCE:
        INC CH
        LDA CH
        CMP WNDWDTH
        BCS CR
        RTS

; About 100 speaker toggles, one per millisecond.
BELLB:  TYA
        PHA
        LDY #100
@l:     LDA #$11
        JSR WAIT
        LDA SPKR
        DEY
        BNE @l
        PLA
        TAY
        RTS

        ENTRY $FC0F
RTS1:   RTS
        ENTRY $FC10
BS:     DEC CH
        BPL RTS1
        LDA WNDWDTH
        STA CH
        DEC CH
        ENTRY $FC1A
UP:     LDA WNDTOP
        CMP CV
        BCS RTS1
        DEC CV
        ENTRY $FC22
VTAB:   LDA CV
        ENTRY $FC24
VTABZ:  JMP VTABZB
        ENTRY $FC42
CLREOP: LDY CH
        ENTRY $FC44
CLEOP1: JMP CLEOPB
        ENTRY $FC58
HOME:   JMP HOMEB
        ENTRY $FC62
CR:     LDA #0
        STA CH
        ENTRY $FC66
LF:     JMP LFB
        ENTRY $FC70
SCROLL: JMP SCROLLB

        ENTRY $FC9C
CLREOL: LDY CH
        ENTRY $FC9E
CLEOLZ: LDA #$A0
@l:     STA (BASL),Y
        INY
        CPY WNDWDTH
        BCC @l
        RTS
        ENTRY $FCA8
; Delay of (5A*A + 27A + 26) / 2 cycles with the JSR and the RTS, A = 0
; counting as 256; returns A = 0. A pass for v = A down to 2 costs 5v + 11
; cycles (its inner loop runs v - 1 times, the two always-taken branches pad
; it) and the pass for v = 1 ends the routine. A = 0 cannot enter the loop
; (subtracting from 0 borrows), so it spends the pass for 256 on its own and
; joins the loop at 255. Every branch stays in this page: a taken branch
; that crossed one would cost a cycle more.
WAIT:   CMP #1          ; carry set unless A = 0
        BCC @zero
@o:     SBC #1          ; A = v - 1, carry still set
        BEQ @last
        PHA
@i:     SBC #1
        BNE @i
        PLA
        BNE @pad        ; taken: A = v - 1 is not 0
@pad:   BNE @o
@last:  NOP
        NOP
        NOP
        NOP
        RTS
; 1,290 cycles, as the pass for 256 and the entry's difference cost.
@zero:  SEC
        LDA #255
@z:     SBC #1
        BNE @z
        PHA
        PLA
        LDA #255
        JMP @o
        .assert >* = >WAIT, error, "WAIT must stay in one page"

; The register display that BRK shows through $03F0.
BRKDISP:
        JSR CROUT
        TSX
        LDA $0103,X
        TAY
        LDA $0102,X
        SEC
        SBC #2
        BCS @1
        DEY
@1:     TAX
        TYA
        JSR PRNTAX
        LDA #$AD
        JSR COUT
        LDX #0
@r:     LDA #$A0
        JSR COUT
        LDA REGNAMES,X
        JSR COUT
        LDA #$BD
        JSR COUT
        LDA ACC,X
        JSR PRBYTE
        INX
        CPX #5
        BCC @r
        JMP MONZ
REGNAMES:
        ASC "AXYPS"

        ENTRY $FD0C
RDKEY:  LDY CH
        LDA (BASL),Y
        PHA
        AND #$3F
        ORA #$40
        STA (BASL),Y
        PLA
        JMP (KSWL)
        ENTRY $FD1B
KEYIN:  INC RNDL
        BNE @s
        INC RNDH
@s:     BIT KBD
        BPL KEYIN
        LDY CH
        STA (BASL),Y
        LDA KBD
        BIT KBDSTRB
        RTS
        ENTRY $FD35
RDCHAR: JMP RDKEY
        ENTRY $FD5A
WAIT83: LDA KBD
        CMP #$83
        BNE WAIT83
        RTS
        ENTRY $FD67
GETLNZ: JSR CROUT
        ENTRY $FD6A
GETLN:  LDA PROMPT
        JSR COUT
        ENTRY $FD6F
GETLN1: JMP GETLNB
        ENTRY $FD8B
CROUT1: JSR CLREOL
        ENTRY $FD8E
CROUT:  LDA #$8D
        JMP COUT

; Reads a line into $0200 with echo; X = its length, CR stored after it.
GETLNB: LDX #0
@k:     JSR RDCHAR
        CMP #$88
        BEQ @bs
        CMP #$98
        BEQ @cancel
        CMP #$95
        BNE @st
        LDY CH
        LDA (BASL),Y
        BMI @st
        AND #$3F
        CMP #$20
        BCS @hi
        ORA #$40
@hi:    ORA #$80
@st:    STA IN,X
        CMP #$8D
        BEQ @cr
        JSR COUT
        INX
        BNE @k
@cancel:
        LDA #$DC
        JSR COUT
        JMP GETLNZ
@bs:    CPX #0
        BEQ @k
        DEX
        JSR COUT
        JMP @k
@cr:    JSR CROUT1
        RTS

        ENTRY $FDDA
PRBYTE: PHA
        LSR
        LSR
        LSR
        LSR
        JSR PRHEX
        PLA
        ENTRY $FDE3
PRHEX:  AND #$0F
        ORA #$B0
        CMP #$BA
        BCC COUT
        ADC #$06
        ENTRY $FDED
COUT:   JMP (CSWL)
        ENTRY $FDF0
COUT1:  PHA
        STY YSAV1
        CMP #$A0
        BCC @ctl
        AND INVFLG
        JSR STORADV
@d:     PLA
        LDY YSAV1
        RTS
@ctl:   JSR CTLOUT
        JMP @d

; Every II-series ROM but the IIgs's has an RTS here; programs call it
; with the carry set and read a IIgs from a clear carry.
        ENTRY $FE1F
IDROUTINE:
        RTS
        ENTRY $FE2C
; Copies A1..A2 (inclusive) to A4, ascending.
MOVE:   LDY #0
@l:     LDA (A1L),Y
        STA (A4L),Y
        INC A4L
        BNE @1
        INC A4H
@1:     LDA A1L
        CMP A2L
        LDA A1H
        SBC A2H
        INC A1L
        BNE @2
        INC A1H
@2:     BCC @l
        RTS

; Hex digits at IN,Y into A2; DIGITS counts them; A = the next character.
GETHEX: LDA #0
        STA A2L
        STA A2H
        STA DIGITS
@n:     LDA IN,Y
        CMP #$B0
        BCC @x
        CMP #$BA
        BCC @d
        CMP #$C1
        BCC @x
        CMP #$C7
        BCS @x
        SBC #$06
@d:     AND #$0F
        LDX #4
@s:     ASL A2L
        ROL A2H
        DEX
        BNE @s
        ORA A2L
        STA A2L
        INC DIGITS
        INY
        BNE @n
@x:     RTS

        ENTRY $FE80
SETINV: LDY #$3F
        BNE SETI2
        ENTRY $FE84
SETNORM:
        LDY #$FF
SETI2:  STY INVFLG
        RTS
        ENTRY $FE89
SETKBD: LDA #<KEYIN
        STA KSWL
        LDA #>KEYIN
        STA KSWH
        RTS
        ENTRY $FE93
SETVID: LDA #<COUT1
        STA CSWL
        LDA #>COUT1
        STA CSWH
        RTS

        ENTRY $FECD
TAPEWR: SEC
        RTS

; Shows "AAAA- XX" for the address in A1.
SHOWA1: LDA A1H
        LDX A1L
        JSR PRNTAX
        LDA #$AD
        JSR COUT
        LDA #$A0
        JSR COUT
        LDY #0
        LDA (A1L),Y
        JMP PRBYTE

        ENTRY $FEFD
TAPERD: SEC
        RTS

GOA1:   JMP (A1L)

        ENTRY $FF2D
PRERR:  LDA #$C5
        JSR COUT
        LDA #$D2
        JSR COUT
        JSR COUT
        ENTRY $FF3A
BELL:   LDA #$87
        JMP COUT
        ENTRY $FF3F
RESTORE:
        LDA STATUS
        PHA
        LDA ACC
        LDX XREG
        LDY YREG
        PLP
        RTS
        ENTRY $FF4A
SAVE:   STA ACC
        STX XREG
        STY YREG
        PHP
        PLA
        STA STATUS
        TSX
        STX SPNT
        RTS
        ENTRY $FF58
IORTS:  RTS
        ENTRY $FF59
OLDRST: JSR SETNORM
        JSR INIT
        JSR SETVID
        JSR SETKBD
        ENTRY $FF65
MON:    CLD
        JSR BELL
        ENTRY $FF69
MONZ:   JMP MONLOOP

        ENTRY $FFFA
        .word NMIJ
.if MODEL = M_APPLE2O
        .word OLDRST
.else
        .word RESET
.endif
        .word IRQ
