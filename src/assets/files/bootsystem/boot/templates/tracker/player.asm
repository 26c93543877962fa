; Cadenzio song player for the Mockingboard in slot 4.
; It runs from the timer-1 interrupt of the first 6522, reached through
; the IRQ vector at $03FE (the firmware keeps A at $45). A row plays on the
; first timer period and the next row follows after TICKS periods.
; Entry points:
;   +0  play from list position 0
;   +3  stop, silence and restore the IRQ vector
;   +6  toggle pause
;   +9  prepare and stay paused
;   +12 play from the list position held at +15
                    JMP PLAYSTART
                    JMP PLAYSTOP
                    JMP PLAYPAUSE
                    JMP PLAYPREPARE
                    JMP PLAYFROM
PLAYPOS             .byte $00

IRQVECTOR           = $03FE
SAVEDA              = $45
PATPTR              = $FA
TRKPTR              = $FC
NOTEPTR             = $FE
TABPTR              = $EB
LISTPTR             = $ED

PLAYSTART           LDA #0
                    STA PLAYPOS
PLAYFROM            LDA #0
                    BEQ PLAYBEGIN
PLAYPREPARE         LDA #1
PLAYBEGIN           SEI
                    STA PAUSED
                    JSR VIASTOP
                    LDA ACTIVE
                    BNE PLAYSET
                    LDA IRQVECTOR
                    STA SAVEDVEC
                    LDA IRQVECTOR+1
                    STA SAVEDVEC+1
                    LDA #<PLAYIRQ
                    STA IRQVECTOR
                    LDA #>PLAYIRQ
                    STA IRQVECTOR+1
                    LDA #1
                    STA ACTIVE
PLAYSET             JSR VIAINIT
                    JSR PSGRESETALL
                    JSR DEFAULTTEMPO
                    LDA PLAYPOS
                    STA LISTLO
                    LDA #0
                    STA LISTHI
                    STA ROW
                    STA TICK
                    STA JUMPING
                    JSR VIASTART
                    CLI
                    RTS

PLAYSTOP            SEI
                    JSR PLAYHALT
                    CLI
                    RTS

PLAYPAUSE           LDA PAUSED
                    EOR #1
                    STA PAUSED
                    BEQ PAUSEDONE
                    JSR PSGRESETALL
PAUSEDONE           RTS

; Timer off, chips silent, vector back (with interrupts held off).
PLAYHALT            JSR VIASTOP
                    JSR PSGRESETALL
                    LDA ACTIVE
                    BEQ HALTDONE
                    LDA SAVEDVEC
                    STA IRQVECTOR
                    LDA SAVEDVEC+1
                    STA IRQVECTOR+1
                    LDA #0
                    STA ACTIVE
HALTDONE            RTS

PLAYIRQ             TXA
                    PHA
                    TYA
                    PHA
                    LDA VIAIFR
                    AND #$40
                    BEQ IRQOTHER
                    LDA VIAT1CL
                    LDA PAUSED
                    BNE IRQDONE
                    LDA TICK
                    BNE IRQCOUNT
                    JSR PLAYROW
                    LDA ACTIVE
                    BEQ IRQDONE
                    LDA PAUSED
                    BNE IRQDONE
IRQCOUNT            INC TICK
                    LDA TICK
                    CMP TICKS
                    BCC IRQDONE
                    LDA #0
                    STA TICK
                    JSR NEXTROW
IRQDONE             PLA
                    TAY
                    PLA
                    TAX
                    LDA SAVEDA
                    RTI
IRQOTHER            PLA
                    TAY
                    PLA
                    TAX
                    JMP (SAVEDVEC)

; LISTPTR := SONGADDR + list position; A := its pattern ($FF ends the list).
LISTENTRY           CLC
                    LDA LISTLO
                    ADC #<SONGADDR
                    STA LISTPTR
                    LDA LISTHI
                    ADC #>SONGADDR
                    STA LISTPTR+1
                    LDY #0
                    LDA (LISTPTR),Y
                    RTS

NEXTROW             LDA JUMPING
                    BEQ NEXTPLAIN
                    LDA #0
                    STA JUMPING
                    LDA JUMPLO
                    STA LISTLO
                    LDA JUMPHI
                    STA LISTHI
                    LDA JUMPROW
                    STA ROW
                    RTS
NEXTPLAIN           INC ROW
                    LDA ROW
                    CMP #64
                    BCC NEXTDONE
                    LDA #0
                    STA ROW
                    JSR NEXTLIST
NEXTDONE            RTS

; The next list position, back to 0 after the last of the 1,024.
NEXTLIST            INC LISTLO
                    BNE NEXTL1
                    INC LISTHI
NEXTL1              LDA LISTHI
                    CMP #4
                    BCC NEXTL2
                    LDA #0
                    STA LISTLO
                    STA LISTHI
NEXTL2              RTS

; Plays the current row of the six tracks.
PLAYROW             JSR LISTENTRY
                    CMP #$FF
                    BNE ROWPATTERN
                    LDA #0
                    STA LISTLO
                    STA LISTHI
                    STA ROW
                    JSR LISTENTRY
                    CMP #$FF
                    BNE ROWPATTERN
                    RTS
ROWPATTERN          STA PATPTR
                    LDA #0
                    STA PATPTR+1
                    ASL PATPTR
                    ROL PATPTR+1
                    CLC
                    LDA PATPTR
                    ADC #<PATTADDR
                    STA PATPTR
                    LDA PATPTR+1
                    ADC #>PATTADDR
                    STA PATPTR+1
                    LDY #0
                    LDA (PATPTR),Y
                    TAX
                    INY
                    LDA (PATPTR),Y
                    STA PATPTR+1
                    STX PATPTR
                    LDA #0
                    STA TRK
ROWTRACK            LDA TRK
                    ASL
                    TAY
                    LDA (PATPTR),Y
                    STA TRKPTR
                    INY
                    LDA (PATPTR),Y
                    STA TRKPTR+1
                    LDA ROW
                    CLC
                    ADC #2
                    TAY
                    LDA (TRKPTR),Y
                    CMP #$FF
                    BEQ ROWNEXT
                    ASL
                    STA SCRATCH
                    LDY #0
                    LDA (TRKPTR),Y
                    STA TABPTR
                    INY
                    LDA (TRKPTR),Y
                    STA TABPTR+1
                    LDY SCRATCH
                    LDA (TABPTR),Y
                    STA NOTEPTR
                    INY
                    LDA (TABPTR),Y
                    STA NOTEPTR+1
                    JSR PLAYNOTE
                    LDA ACTIVE
                    BEQ ROWEND
ROWNEXT             INC TRK
                    LDA TRK
                    CMP #6
                    BNE ROWTRACK
ROWEND              RTS

; Sends the note record at NOTEPTR on track TRK (chip 0 for tracks 0 to
; 2, chip 1 for 3 to 5).
PLAYNOTE            LDA TRK
                    LDX #0
                    CMP #3
                    BCC NOTECHAN
                    SBC #3
                    LDX #1
NOTECHAN            STA CHAN
                    STX CHIP
                    LDY #offsetChannelState
                    LDA (NOTEPTR),Y
                    CMP #$FF
                    BEQ NOTETONE
                    STA SCRATCH
                    JSR MIXERSET
NOTETONE            LDY #offsetToneCoarse
                    LDA (NOTEPTR),Y
                    CMP #$FF
                    BEQ NOTENOISE
                    CMP #$FE
                    BNE NOTEPERIOD
                    JSR LEVELREG
                    LDA #0
                    JSR PSGWRITE
                    JMP NOTENOISE
NOTEPERIOD          JSR TONEREG
                    LDY #offsetToneFine
                    LDA (NOTEPTR),Y
                    JSR PSGWRITE
                    INX
                    LDY #offsetToneCoarse
                    LDA (NOTEPTR),Y
                    JSR PSGWRITE
NOTENOISE           LDY #offsetNoisePeriod
                    LDX #6
                    JSR NOTEREG
                    LDY #offsetVolume
                    JSR LEVELREG
                    JSR NOTEREG
                    LDY #offsetEnvFine
                    LDX #11
                    JSR NOTEREG
                    LDY #offsetEnvCoarse
                    LDX #12
                    JSR NOTEREG
                    LDY #offsetEnvShape
                    LDX #13
                    JSR NOTEREG
                    JMP NOTECOMMAND

; Register X := record byte Y unless that is $FF.
NOTEREG             LDA (NOTEPTR),Y
                    CMP #$FF
                    BEQ NOTEREGDONE
                    JSR PSGWRITE
NOTEREGDONE         RTS

; The row's effect, by its letter, with its value in SCRATCH. A slide
; moves a register by DELTA, the value's high nibble less its low one.
NOTECOMMAND         LDY #offsetCommandParam
                    LDA (NOTEPTR),Y
                    STA SCRATCH
                    AND #$0F
                    STA DELTA
                    LDA SCRATCH
                    LSR
                    LSR
                    LSR
                    LSR
                    SEC
                    SBC DELTA
                    STA DELTA
                    LDY #offsetCommand
                    LDA (NOTEPTR),Y
                    LDX #16
EFFECTFIND          CMP EFFECTLETTERS,X
                    BEQ EFFECTGO
                    DEX
                    BPL EFFECTFIND
                    RTS
; The routine's address less one, pushed for RTS to go to (a JMP through
; a vector would misread one that straddles a page).
EFFECTGO            TXA
                    ASL
                    TAX
                    LDA EFFECTADDR+1,X
                    PHA
                    LDA EFFECTADDR,X
                    PHA
                    RTS

EFFECTLETTERS       .byte $62,$63,$65,$66,$6A,$6E,$70,$71
                    .byte $72,$73,$74,$75,$76,$77,$78,$79
                    .byte $7A
EFFECTADDR          .word FXB-1
                    .word FXC-1
                    .word FXE-1
                    .word FXF-1
                    .word FXJ-1
                    .word FXN-1
                    .word FXP-1
                    .word FXQ-1
                    .word FXR-1
                    .word FXS-1
                    .word FXT-1
                    .word FXU-1
                    .word FXV-1
                    .word FXW-1
                    .word FXX-1
                    .word FXY-1
                    .word FXZ-1

; "b": to row 0 of list position v.
FXB                 LDA SCRATCH
                    STA JUMPLO
                    LDA #0
                    STA JUMPHI
                    STA JUMPROW
                    LDA #1
                    STA JUMPING
                    RTS

; "c": the channel's level slides, its envelope bit kept.
FXC                 JSR LEVELREG
                    JSR PSGREAD
                    AND #$10
                    STA ENVBIT
                    LDA SHADOW,Y
                    AND #$0F
                    LDY #15
                    JSR SLIDE
                    ORA ENVBIT
                    JMP PSGWRITE

; "e": envelope mode on for an odd value, off for an even one.
FXE                 JSR LEVELREG
                    JSR PSGREAD
                    LSR SCRATCH
                    BCC FXE1
                    ORA #$10
                    JMP PSGWRITE
FXE1                AND #$0F
                    JMP PSGWRITE

; "f": the tempo of entry v of the tempo tables.
FXF                 LDA SCRATCH
                    JMP LOADTEMPO

; "j": to row v (below 64) of the next list position.
FXJ                 LDA SCRATCH
                    CMP #64
                    BCS FXDONE
                    STA JUMPROW
                    LDA LISTLO
                    CLC
                    ADC #1
                    STA JUMPLO
                    LDA LISTHI
                    ADC #0
                    CMP #4
                    BCC FXJ1
                    LDA #0
                    STA JUMPLO
FXJ1                STA JUMPHI
                    LDA #1
                    STA JUMPING
FXDONE              RTS

; "n": the chip's noise period.
FXN                 LDA SCRATCH
                    AND #$1F
                    LDX #6
                    JMP PSGWRITE

; "p": 2 pauses, any other value stops.
FXP                 LDA SCRATCH
                    CMP #2
                    BNE FXP1
                    LDA #1
                    STA PAUSED
                    JMP PSGRESETALL
FXP1                JMP PLAYHALT

; "q": envelope coarse slides, envelope fine to the end it slid from.
FXQ                 LDX #12
                    LDY #255
                    JSR SLIDEREG
                    LDX #11
                    JMP SLIDEFINE

; "r": tone coarse slides, tone fine to the end it slid from.
FXR                 JSR TONEREG
                    INX
                    LDY #15
                    JSR SLIDEREG
                    DEX
SLIDEFINE           LDA #0
                    BIT DELTA
                    BPL SLIDEFINE1
                    LDA #$FF
SLIDEFINE1          JMP PSGWRITE

; "s": tone and noise by state 0 (both off), 1 (noise), 16 (tone) or 17.
FXS                 LDA SCRATCH
                    AND #$EE
                    BNE FXDONE
                    LDA SCRATCH
                    AND #$01
                    ASL
                    STA ENVBIT
                    LDA SCRATCH
                    LSR
                    LSR
                    LSR
                    LSR
                    ORA ENVBIT
                    STA SCRATCH
                    JMP MIXERSET

; "t": tone coarse slides.
FXT                 JSR TONEREG
                    INX
                    LDY #15
                    JMP SLIDEREG

; "u": tone fine slides.
FXU                 JSR TONEREG
                    LDY #255
                    JMP SLIDEREG

; "v": the envelope shape.
FXV                 LDA SCRATCH
                    AND #$0F
                    LDX #13
                    JMP PSGWRITE

; "w": envelope coarse, then the envelope restarts.
FXW                 LDX #12
                    BNE FXX1
; "x": envelope fine, then the envelope restarts.
FXX                 LDX #11
FXX1                LDA SCRATCH
                    JSR PSGWRITE
                    LDX #13
                    JSR PSGREAD
                    JMP PSGWRITE

; "y": envelope coarse slides.
FXY                 LDX #12
                    LDY #255
                    JMP SLIDEREG

; "z": envelope fine slides.
FXZ                 LDX #11
                    LDY #255
                    JMP SLIDEREG

; X := the level register of the channel.
LEVELREG            LDA CHAN
                    CLC
                    ADC #8
                    TAX
                    RTS

; X := the tone fine register of the channel.
TONEREG             LDA CHAN
                    ASL
                    TAX
                    RTS

; Register X slides by DELTA, at most Y.
SLIDEREG            STY LIMIT
                    JSR PSGREAD
                    LDY LIMIT
                    JSR SLIDE
                    JMP PSGWRITE

; A := A + DELTA, kept within 0 and Y.
SLIDE               STY LIMIT
                    CLC
                    ADC DELTA
                    BIT DELTA
                    BMI SLIDEDOWN
                    BCS SLIDETOP
SLIDECAP            CMP LIMIT
                    BCC SLIDEDONE
                    BEQ SLIDEDONE
SLIDETOP            LDA LIMIT
SLIDEDONE           RTS
SLIDEDOWN           BCS SLIDECAP
                    LDA #0
                    RTS

; Player state.
ACTIVE              .byte $00
PAUSED              .byte $00
SAVEDVEC            .word $0000
LISTLO              .byte $00
LISTHI              .byte $00
ROW                 .byte $00
TICK                .byte $00
TICKS               .byte $02
TIMERLO             .byte $24
TIMERHI             .byte $F9
TRK                 .byte $00
CHIP                .byte $00
CHAN                .byte $00
SCRATCH             .byte $00
DELTA               .byte $00
LIMIT               .byte $00
ENVBIT              .byte $00
JUMPING             .byte $00
JUMPLO              .byte $00
JUMPHI              .byte $00
JUMPROW             .byte $00

                    .include "via.asm"
                    .include "mock.asm"
                    .include "tempo.asm"
                    .include "screen.asm"
                    .include "song.asm"
