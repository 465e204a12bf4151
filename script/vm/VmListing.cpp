// Text listing of prototypes.

#include "script/vm/VmListing.h"

#include "script/vm/VmObject.h"
#include "script/vm/VmOpcodes.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Writes compiled prototypes as readable text for inspection. VmListPrototype starts ListOne at
// the outermost function, and ListOne prints a header, the code and the tables, then calls itself
// for the nested functions. Everything is added to one string passed down by reference, while a
// dotted path such as "main.0" names each function. Operands and Label decode a single word
// without a prototype, so VmDescribeInstruction can share them; AppendComment adds what needs the
// constants, upvalue names or position.
void Append(std::string& out, const char* fmt, ...) {
    char buf[256];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    // vsnprintf returns the length the full text would need, so the count is capped: a result of
    // 300 appends the 255 bytes that fit. A negative result appends nothing.
    if (n > 0)
        out.append(buf, static_cast<size_t>(n) < sizeof(buf) ? static_cast<size_t>(n) : sizeof(buf) - 1);
}

// Goes by length, so zero bytes inside the string are listed too.
void AppendQuoted(std::string& out, const VmString* s) {
    out += '"';
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s->Data());
    for (size_t i = 0; i < s->mLen; i++) {
        unsigned char c = p[i];
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Three digits keep the escape apart from a digit that follows: byte 1 and then '2'
            // give "\0012". c is unsigned, so high bytes print as 128 to 255 rather than as
            // negative numbers.
            if (c < 32 || c >= 127)
                Append(out, "\\%03d", c);
            else
                out += static_cast<char>(c);
        }
    }
    out += '"';
}

void AppendValue(std::string& out, const VmValue* v) {
    switch (v->mTag) {
    case LUA_TNIL:
        out += "nil";
        break;
    case LUA_TBOOLEAN:
        out += v->mU.mBool ? "true" : "false";
        break;
    case LUA_TNUMBER: {
        char buf[32];
        VmFormatNumber(buf, VmNum(v));
        out += buf;
        break;
    }
    case LUA_TSTRING:
        AppendQuoted(out, VmStr(v));
        break;
    default:
        out += "?";
        break;
    }
}

void AppendOperand(std::string& out, int value, VmOpArgKind kind) {
    if (kind == eArgNotUsed)
        return;
    // An operand of this kind is either a register or a constant index, told apart by VmIsK. A
    // constant gets a K, so "K3" is constant 3 and "3" is register 3.
    if (kind == eArgRegOrConst && VmIsK(value))
        Append(out, " K%d", VmIndexK(value));
    else
        Append(out, " %d", value);
}

std::string Operands(uint32_t word) {
    int op = VmGetOp(word);
    std::string out;
    Append(out, "%d", VmGetA(word));
    // An opcode past the known range has no format to look up, so B and C are printed as they are.
    if (op >= kVmOpCount) {
        Append(out, " %d %d", VmGetB(word), VmGetC(word));
        return out;
    }
    switch (VmOpFormatOf(op)) {
    case eFormatABC:
        AppendOperand(out, VmGetB(word), VmOpBKind(op));
        AppendOperand(out, VmGetC(word), VmOpCKind(op));
        break;
    case eFormatABx:
        Append(out, " %d", VmGetBx(word));
        break;
    case eFormatAsBx:
        Append(out, " %d", VmGetSBx(word));
        break;
    }
    return out;
}

const char* Label(int op) { return op < kVmOpCount ? kVmOpNames[op] : "(none)"; }

// first is shared by the calls for one instruction: the first constant opens the comment with "  ;
// ", and a second one follows after a space. An index past the constants prints "?".
void AppendConstantRef(std::string& out, const VmPrototype* p, int k, bool& first) {
    out += first ? "  ; " : " ";
    first = false;
    if (k < p->mConstantCount)
        AppendValue(out, &p->mpConstants[k]);
    else
        out += "?";
}

// The comment after an instruction: constants, jump targets, names.
void AppendComment(std::string& out, const VmPrototype* p, int pc, uint32_t word, const std::string& path) {
    int op = VmGetOp(word);
    if (op >= kVmOpCount)
        return;
    bool first = true;
    switch (op) {
    case eOpLoadConstant:
    case eOpGetGlobal:
    case eOpSetGlobal:
        AppendConstantRef(out, p, VmGetBx(word), first);
        return;
    case eOpJump:
    case eOpForStep:
    case eOpForSetup:
        // Offsets count from the following instruction: at pc 4, an offset of 3 leads to 8 and one
        // of -3 to 2.
        Append(out, "  ; to %d", pc + 1 + VmGetSBx(word));
        return;
    case eOpGetUpvalue:
    case eOpSetUpvalue:
        // Upvalue names may be absent or fewer than the upvalues, in which case no comment is
        // added.
        if (VmGetB(word) < p->mUpvalueNameCount && p->mpUpvalueNames[VmGetB(word)] != nullptr)
            Append(out, "  ; %s", p->mpUpvalueNames[VmGetB(word)]->Data());
        return;
    case eOpMakeClosure:
        // Builds the same name that ListOne gives the nested function, so a reader can search the
        // listing for it.
        Append(out, "  ; %s.%d", path.c_str(), VmGetBx(word));
        return;
    default:
        break;
    }
    if (VmOpFormatOf(op) != eFormatABC)
        return;
    if (VmOpBKind(op) == eArgRegOrConst && VmIsK(VmGetB(word)))
        AppendConstantRef(out, p, VmIndexK(VmGetB(word)), first);
    if (VmOpCKind(op) == eArgRegOrConst && VmIsK(VmGetC(word)))
        AppendConstantRef(out, p, VmIndexK(VmGetC(word)), first);
}

void AppendCode(std::string& out, const VmPrototype* p, const std::string& path) {
    Append(out, "  code %d\n", p->mCodeCount);
    bool countWord = false;
    for (int pc = 0; pc < p->mCodeCount; pc++) {
        uint32_t word = p->mpCode[pc];
        // The word after some StoreLists is a plain number, not an instruction, and must not be
        // converted. That is why countWord is tested here, before the branch below clears it.
        if (p->mSpecialized && !countWord)
            word = VmCanonicalWord(word);
        int line = pc < p->mLineInfoCount ? p->mpLineInfo[pc] : 0;
        if (countWord) { // the batch number of the StoreList before
            Append(out, "  %6d  [%d]   - %-15s %-14u 0x%08X\n", pc, line, "(batch)", word, word);
            countWord = false;
            continue;
        }
        int op = VmGetOp(word);
        Append(out, "  %6d  [%d]  %2d %-15s %-14s 0x%08X", pc, line, op, Label(op), Operands(word).c_str(), word);
        AppendComment(out, p, pc, word, path);
        out += '\n';
        // C of 0 means that the batch number did not go into the instruction and fills the next
        // word instead. Decoding that word as an opcode would list an instruction that does not
        // exist.
        countWord = op == eOpStoreList && VmGetC(word) == 0;
    }
}

void AppendTables(std::string& out, const VmPrototype* p) {
    Append(out, "  constants %d\n", p->mConstantCount);
    for (int i = 0; i < p->mConstantCount; i++) {
        const VmValue* v = &p->mpConstants[i];
        Append(out, "  %6d  %s ", i, VmTypeName(v->mTag));
        AppendValue(out, v);
        out += '\n';
    }
    Append(out, "  locals %d\n", p->mLocalCount);
    for (int i = 0; i < p->mLocalCount; i++) {
        const VmLocalVar* v = &p->mpLocals[i];
        // Missing names print "?" here and for the upvalues below, so the index column still
        // matches the tables.
        Append(out, "  %6d  %s %d-%d\n", i, v->mpName ? v->mpName->Data() : "?", v->mStartPc, v->mEndPc);
    }
    Append(out, "  upvalues %d\n", p->mUpvalueNameCount);
    for (int i = 0; i < p->mUpvalueNameCount; i++)
        Append(out, "  %6d  %s\n", i, p->mpUpvalueNames[i] ? p->mpUpvalueNames[i]->Data() : "?");
}

void ListOne(std::string& out, const VmPrototype* p, const std::string& path) {
    char source[80];
    VmChunkId(source, p->mpSource ? p->mpSource->Data() : "=?", sizeof(source));
    Append(out, "function %s <%s:%d,%d>\n", path.c_str(), source, p->mLineDefined, p->mLastLineDefined);
    Append(out, "  params %d, vararg flags %d, upvalues %d, max stack %d\n", p->mParamCount, p->mVarargFlags,
           p->mUpvalueCount, p->mMaxStack);
    AppendCode(out, p, path);
    AppendTables(out, p);
    for (int i = 0; i < p->mProtoCount; i++) {
        out += '\n';
        // Nested functions follow their parent, depth first: the second child of main's first
        // child is "main.0.1".
        ListOne(out, p->mpProtos[i], path + "." + std::to_string(i));
    }
}

} // namespace

std::string VmListPrototype(const VmPrototype* p) {
    std::string out;
    ListOne(out, p, "main");
    return out;
}

// There is no prototype here, so constants appear only by index, and the word is decoded as given,
// without VmCanonicalWord.
std::string VmDescribeInstruction(uint32_t word) { return std::string(Label(VmGetOp(word))) + " " + Operands(word); }
