; Reads or writes one sector through the DOS RWTS entry, the way a BASIC
; program's machine code does: find the IOB with JSR $03E3, fill it, call
; JSR $BD00, and keep the error byte and the status register.
; In:  $0300 drive, $0301 track, $0302 sector, $0303 command
; Out: $0310 IOB error byte, $0311 status register after the call
        .segment "CODE"
start:  jsr $03E3           ; A = IOB page, Y = IOB offset
        sta $06
        sty $05
        ldy #0
        lda #1              ; table type
        sta ($05),y
        iny
        lda #$60            ; slot 6
        sta ($05),y
        iny
        lda $0300           ; drive
        sta ($05),y
        iny
        lda #0              ; any volume
        sta ($05),y
        iny
        lda $0301           ; track
        sta ($05),y
        iny
        lda $0302           ; sector
        sta ($05),y
        ldy #8
        lda #$00            ; buffer $2000
        sta ($05),y
        iny
        lda #$20
        sta ($05),y
        ldy #12
        lda $0303           ; command
        sta ($05),y
        lda $06
        ldy $05
        jsr $BD00
        php
        pla
        sta $0311
        ldy #13
        lda ($05),y
        sta $0310
        rts
