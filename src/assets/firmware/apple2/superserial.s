; Ambrel's own serial card ROM (2 KB). The expansion ROM ($000-$6FF) is
; empty; all code is in the slot page (file $700-$7FF) and runs in any slot:
; every entry finds its slot with the JSR IORTS trick and keeps n0 (slot x
; 16) in Y, so the card's registers are $C088,Y (data), $C089,Y (status),
; $C08A,Y (command) and $C08B,Y (control). Only relative branches are used
; inside the page.
;
; $Cn00 is the PR#n output entry. The Pascal 1.1 entries (init, read,
; write, status) are found through the offsets at $Cn0D-$Cn10. Output never
; waits while the status shows DSR not ready: with no back end the transmit
; register never empties, and a wait would never end.
;
; IN#n through $Cn00 is not supported.

IORTS   = $FF58
STACK   = $0100
DATA    = $C088
STATUS  = $C089
COMMAND = $C08A
CONTROL = $C08B

ST_DSR  = $40                   ; 1 = not ready
ST_TXE  = $10                   ; transmit register empty
ST_RXF  = $08                   ; receive register full

; Leaves n0 in Y; clobbers A, X (X = S) and the flags.
.macro  FINDSLOT
        JSR     IORTS
        TSX
        LDA     STACK,X         ; high byte of the return address: $Cn
        ASL     A
        ASL     A
        ASL     A
        ASL     A
        TAY
.endmacro

.segment "CODE"
.org $0000
        .res $0700

page:
        CLV                     ; V clear: the PR# entry, registers kept
        BVC     output
        .byte   $00, $00
        .byte   $38             ; $Cn05: Pascal ID
        .byte   $00
        .byte   $18             ; $Cn07: Pascal ID
        .byte   $00, $00, $00
        .byte   $01             ; $Cn0B: generic signature
        .byte   $31             ; $Cn0C: serial or parallel card, class 3
        .byte   <(pinit - page)
        .byte   <(pread - page)
        .byte   <(pwrite - page)
        .byte   <(pstatus - page)

; PR#n and the Pascal write: the byte in A goes out; A, X and Y are kept
; (the Pascal write returns X = 0, no error).
output:
        PHA
        TXA
        PHA
        TYA
        PHA
        FINDSLOT
@wait:  LDA     STATUS,Y
        AND     #ST_DSR | ST_TXE
        BEQ     @wait           ; ready, but a byte is still going out
        CMP     #ST_TXE
        BNE     @done           ; DSR not ready: the byte is dropped
        LDA     STACK+3,X       ; the caller's A
        STA     DATA,Y
@done:  PLA
        TAY
        PLA
        TAX
        PLA
        BVC     @rts
        LDX     #$00
@rts:   RTS

pwrite:
        BIT     IORTS           ; $60 there: sets V, the Pascal path
        BVS     output

; Pascal init: DTR on, receive interrupts off; 9600 baud, 8 data bits, 1
; stop bit. X = 0.
pinit:
        FINDSLOT
        LDA     #$0B
        STA     COMMAND,Y
        LDA     #$1E
        STA     CONTROL,Y
        LDX     #$00
        RTS

; Pascal read: waits for a byte and returns it in A. X = 0.
pread:
        FINDSLOT
@wait:  LDA     STATUS,Y
        AND     #ST_RXF
        BEQ     @wait
        LDA     DATA,Y
        LDX     #$00
        RTS

; Pascal status: A = 0 asks "can I write?", A = 1 "is there a byte to
; read?"; the answer is the carry (set = yes). X = 0.
pstatus:
        PHA
        FINDSLOT
        PLA
        BEQ     @out
        LDA     STATUS,Y
        AND     #ST_RXF
        BNE     @yes
        BEQ     @no
@out:   LDA     STATUS,Y
        AND     #ST_DSR | ST_TXE
        CMP     #ST_TXE
        BEQ     @yes
@no:    CLC
        LDX     #$00
        RTS
@yes:   SEC
        LDX     #$00
        RTS

        .assert * <= $0800, error, "the slot page is full"
        .res    $0800 - *
