#include "machine/pic8259.h"

#include "serial/uart_regs.h"

namespace {

constexpr uint8_t ICW1_INIT = 0x10;
constexpr uint8_t ICW1_SINGLE = 0x02;
constexpr uint8_t ICW1_ICW4 = 0x01;
constexpr uint8_t OCW3_SELECT = 0x08;
constexpr uint8_t OCW3_READ_REGISTER = 0x02;
constexpr uint8_t OCW3_READ_ISR = 0x01;

// OCW2 commands, bits 7-5 (R, SL, EOI).
constexpr int OCW2_NON_SPECIFIC_EOI = 1;
constexpr int OCW2_SPECIFIC_EOI = 3;
constexpr int OCW2_ROTATE_NON_SPECIFIC_EOI = 5;
constexpr int OCW2_SET_PRIORITY = 6;
constexpr int OCW2_ROTATE_SPECIFIC_EOI = 7;

// 0 is the highest priority.
int priority_of(const Pic8259* c, int irq) {
    return (irq - c->lowest - 1) & 7;
}

int highest_in(const Pic8259* c, uint8_t bits) {
    for (int i = 0; i < 8; i++) {
        int irq = (c->lowest + 1 + i) & 7;
        if (bits & (1 << irq)) return irq;
    }
    return -1;
}

// The IRQ this controller signals: the highest requested, unmasked one above every IRQ
// in service (fully nested mode).
int chip_pending(const Pic8259* c) {
    int request = highest_in(c, c->irr & static_cast<uint8_t>(~c->imr));
    if (request < 0) return -1;
    int serving = highest_in(c, c->isr);
    if (serving >= 0 && priority_of(c, serving) <= priority_of(c, request)) return -1;
    return request;
}

void chip_set_line(Pic8259* c, int n, bool level) {
    uint8_t bit = static_cast<uint8_t>(1 << n);
    if (level && !(c->lines & bit)) c->irr |= bit;
    // An edge-triggered request must stay up until it is acknowledged; one that drops
    // before is withdrawn, so nothing is delivered for a cause already gone.
    if (!level) c->irr &= static_cast<uint8_t>(~bit);
    c->lines = level ? (c->lines | bit) : (c->lines & static_cast<uint8_t>(~bit));
}

void pic_update_irq(PicPair* p) {
    chip_set_line(&p->master, PIC_CASCADE_IRQ, chip_pending(&p->slave) >= 0);
    p->int_output = chip_pending(&p->master) >= 0;
}

void chip_reset(Pic8259* c, uint8_t vector_base, uint8_t imr) {
    *c = Pic8259{};
    c->vector_base = vector_base;
    c->imr = imr;
    c->lowest = 7;
}

void write_command(Pic8259* c, uint8_t value) {
    if (value & ICW1_INIT) {
        // ICW1 clears the mask and the in-service state, and sets IRQ 7 lowest; an input
        // already high must go low and high again to request.
        c->irr = 0;
        c->isr = 0;
        c->imr = 0;
        c->lowest = 7;
        c->read_isr = false;
        c->single = value & ICW1_SINGLE;
        c->icw4_wanted = value & ICW1_ICW4;
        c->icw_next = 2;
        return;
    }
    if (value & OCW3_SELECT) {
        if (value & OCW3_READ_REGISTER) c->read_isr = value & OCW3_READ_ISR;
        return;  // poll and special mask mode are not used on this machine
    }
    int level = value & 7;
    uint8_t bit = static_cast<uint8_t>(1 << level);
    int serving = highest_in(c, c->isr);
    switch (value >> 5) {
        case OCW2_NON_SPECIFIC_EOI:
            if (serving >= 0) c->isr &= static_cast<uint8_t>(~(1 << serving));
            break;
        case OCW2_SPECIFIC_EOI:
            c->isr &= static_cast<uint8_t>(~bit);
            break;
        case OCW2_ROTATE_NON_SPECIFIC_EOI:
            if (serving >= 0) {
                c->isr &= static_cast<uint8_t>(~(1 << serving));
                c->lowest = static_cast<uint8_t>(serving);
            }
            break;
        case OCW2_ROTATE_SPECIFIC_EOI:
            c->isr &= static_cast<uint8_t>(~bit);
            c->lowest = static_cast<uint8_t>(level);
            break;
        case OCW2_SET_PRIORITY:  // 0xC7: IRQ 7 lowest, the power-on order
            c->lowest = static_cast<uint8_t>(level);
            break;
        default:
            break;  // no operation; automatic EOI rotation is not emulated
    }
}

void write_data(Pic8259* c, uint8_t value) {
    switch (c->icw_next) {
        case 2:
            c->vector_base = value & 0xF8;
            c->icw_next = c->single ? (c->icw4_wanted ? 4 : 0) : 3;
            break;
        case 3:  // the cascade wiring is fixed on the PC
            c->icw_next = c->icw4_wanted ? 4 : 0;
            break;
        case 4:  // 8086 mode assumed; automatic EOI and buffered mode are not emulated
            c->icw_next = 0;
            break;
        default:
            c->imr = value;
            break;
    }
}

Pic8259* chip_at(PicPair* p, uint16_t port) {
    return (port & 0xFFFE) == PIC_SLAVE_CMD ? &p->slave : &p->master;
}

}  // namespace

void pic_reset(PicPair* p) {
    // The BIOS leaves the timer, the keyboard and the cascade unmasked; the serial IRQs
    // stay masked until a driver opens its port. Nothing on the slave is in use.
    chip_reset(&p->master, PIC_MASTER_VECTOR_BASE, 0xF8);
    chip_reset(&p->slave, PIC_SLAVE_VECTOR_BASE, 0xFF);
    p->int_output = false;
}

void pic_set_irq(PicPair* p, int irq, bool level) {
    if (irq >= 8) {
        chip_set_line(&p->slave, irq - 8, level);
    } else if (irq >= 0 && irq != PIC_CASCADE_IRQ) {
        chip_set_line(&p->master, irq, level);
    }
    pic_update_irq(p);
}

uint8_t pic_read(PicPair* p, uint16_t port) {
    Pic8259* c = chip_at(p, port);
    if (port & 1) return c->imr;
    return c->read_isr ? c->isr : c->irr;
}

void pic_write(PicPair* p, uint16_t port, uint8_t value) {
    Pic8259* c = chip_at(p, port);
    if (port & 1) {
        write_data(c, value);
    } else {
        write_command(c, value);
    }
    pic_update_irq(p);
}

int pic_acknowledge(PicPair* p) {
    int irq = chip_pending(&p->master);
    if (irq < 0) return -1;
    uint8_t bit = static_cast<uint8_t>(1 << irq);
    p->master.irr &= static_cast<uint8_t>(~bit);
    p->master.isr |= bit;
    int vector = p->master.vector_base + irq;
    if (irq == PIC_CASCADE_IRQ && !p->master.single) {
        // The slave puts its own vector on the bus; with its request gone meanwhile it
        // answers IRQ 7, the 8259's spurious interrupt, with nothing in service.
        int slave_irq = chip_pending(&p->slave);
        if (slave_irq < 0) {
            vector = p->slave.vector_base + 7;
        } else {
            p->slave.irr &= static_cast<uint8_t>(~(1 << slave_irq));
            p->slave.isr |= static_cast<uint8_t>(1 << slave_irq);
            vector = p->slave.vector_base + slave_irq;
        }
    }
    pic_update_irq(p);
    return vector;
}
