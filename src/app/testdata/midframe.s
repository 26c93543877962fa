; A Disk II boot sector (track 0, sector 0, loaded at $0800) that fills the
; hi-res page with white and the text page with blanks, then switches
; between text and graphics twice a frame for ever: the loop takes exactly
; the 17,030 cycles of one frame, so each mode holds half of every frame at
; the same lines. Only a picture that follows the beam shows both halves.
; The sector is one page, so no branch crosses a page and adds a cycle.
.segment "CODE"
        .byte $01               ; one sector to load
fill:   LDA $C088,X             ; motor off (X: the slot times 16)
        STA $C057               ; hi-res
        STA $C054               ; page 1
        STA $C052               ; full screen
        LDY #0
        STY $00
        LDA #$20                ; $2000-$3FFF: all dots on
        STA $01
        LDA #$7F
@hgr:   STA ($00),Y
        INY
        BNE @hgr
        INC $01
        LDX $01
        CPX #$40
        BNE @hgr
        LDA #$04                ; $0400-$07FF: normal blanks
        STA $01
        LDA #$A0
@txt:   STA ($00),Y
        INY
        BNE @txt
        INC $01
        LDX $01
        CPX #$08
        BNE @txt
frame:  STA $C051               ; 4  text
        LDY #7                  ; 7 x (5 x 242 + 6) + 1 = 8513
@o1:    LDX #242
@i1:    DEX
        BNE @i1
        DEY
        BNE @o1
        STA $C050               ; 4  graphics
        LDY #7                  ; 7 x (5 x 241 + 6) + 1 = 8478
@o2:    LDX #241
@i2:    DEX
        BNE @i2
        DEY
        BNE @o2
        .repeat 14              ; 28
        NOP
        .endrepeat
        JMP frame               ; 3: 4 + 8513 + 4 + 8478 + 28 + 3 = 17030
