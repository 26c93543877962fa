; Entry-point contract snippets; each starts at a label the test jumps to
; (JSR from a BRK-terminated stub) and ends with BRK.
COUT    = $FDED
HOME    = $FC58
CLREOL  = $FC9C
PRBYTE  = $FDDA
GETLN1  = $FD6F
RDKEY   = $FD0C
SETINV  = $FE80
SETNORM = $FE84
MOVE    = $FE2C
WAIT    = $FCA8
VTAB    = $FC22
CROUT   = $FD8E

.segment "CODE"
.org $0300
; $0300: COUT "A" at CH = 5, CV = 3
cout_a: LDA #5
        STA $24
        LDA #3
        STA $25
        JSR VTAB
        LDA #$C1
        JSR COUT
        BRK
        .res $0320 - *
; $0320: PRBYTE $3C at the cursor
prbyte: LDA #$3C
        JSR PRBYTE
        BRK
        .res $0330 - *
; $0330: GETLN1 (keys come from the test)
getln:  JSR GETLN1
        BRK
        .res $0340 - *
; $0340: RDKEY
rdkey:  JSR RDKEY
        BRK
        .res $0350 - *
; $0350: SETINV, then SETNORM leaves $32 = $FF
setinv: JSR SETINV
        BRK
        .res $0360 - *
; $0360: MOVE $1000-$10FF to $2000
move:   LDA #$00
        STA $3C
        STA $42
        LDA #$10
        STA $3D
        LDA #$FF
        STA $3E
        LDA #$10
        STA $3F
        LDA #$20
        STA $43
        JSR MOVE
        BRK
        .res $0390 - *
; $0390: HOME
home:   JSR HOME
        BRK
        .res $03A0 - *
; $03A0: WAIT with A from $06 (the test times it)
wait:   LDA $06
        JSR WAIT
        BRK
        .res $03B0 - *
; $03B0: CR on column 39 of the bottom line scrolls
crbot:  LDA #39
        STA $24
        LDA #23
        STA $25
        JSR VTAB
        JSR CROUT
        BRK
