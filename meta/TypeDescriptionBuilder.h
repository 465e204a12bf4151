#pragma once
#include "meta/MemberDescription.h"
#include "meta/TypeDescription.h"
#include "meta/TypeName.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

// The object functions of T for its description; entries T cannot support stay null.
template <class T>
struct TypeFunctions {
    static void* New() { return new T(); }
    static void Delete(void* object) { delete static_cast<T*>(object); }
    static void Construct(void* memory) { ::new (memory) T(); }
    static void CopyConstruct(void* memory, const void* source) { ::new (memory) T(*static_cast<const T*>(source)); }
    static void Destroy(void* object) { static_cast<T*>(object)->~T(); }

    static constexpr TypeFunctionTable MakeTable() {
        TypeFunctionTable table{};
        if constexpr (std::is_default_constructible_v<T>) {
            table.mpNew = &New;
            table.mpConstruct = &Construct;
        }
        if constexpr (std::is_destructible_v<T>) {
            table.mpDelete = &Delete;
            table.mpDestroy = &Destroy;
        }
        if constexpr (std::is_copy_constructible_v<T>)
            table.mpCopyConstruct = &CopyConstruct;
        return table;
    }
};

template <class T>
inline constexpr TypeFunctionTable kTypeFunctionTable = TypeFunctions<T>::MakeTable();

// Reflected members never use types whose size differs between platforms.
template <class M>
inline constexpr bool kIsPlatformSizedInteger = std::is_same_v<M, long> || std::is_same_v<M, unsigned long> ||
                                                std::is_same_v<M, int64_t> || std::is_same_v<M, uint64_t>;

// Fills a static description inside T's getter:
//     TypeDescription* TypeDescriptionGetter<Foo>::Get() {
//         static TypeDescription sDescription;
//         if (sDescription.IsInitialized())
//             return &sDescription;
//         TypeDescriptionBuilder<Foo> builder(sDescription);
//         static MemberDescription sBase, sName;
//         QV_META_BASE(builder, sBase, Foo, FooBase);
//         QV_META_MEMBER(builder, sName, Foo, mName);
//         return builder.Get();
//     }
template <class T>
class TypeDescriptionBuilder {
public:
    // Flags are set before the description is initialised, as the intrinsic getters require.
    explicit TypeDescriptionBuilder(TypeDescription& description, uint32_t flags = 0) : mDescription(description) {
        mDescription.mFlags |= flags;
        mDescription.Initialize(TypeName<T>::Get());
        mDescription.mSize = int32_t(sizeof(T));
        mDescription.mpFunctions = &kTypeFunctionTable<T>;
    }

    TypeDescriptionBuilder& SetExtension(const char* extension) {
        mDescription.mpExtension = extension;
        return *this;
    }
    TypeDescriptionBuilder& AddFlags(uint32_t flags) {
        mDescription.mFlags |= flags;
        return *this;
    }
    TypeDescriptionBuilder& SetFunctions(const TypeFunctionTable* functions) {
        mDescription.mpFunctions = functions;
        return *this;
    }

    template <class M>
    MemberDescription& AddMember(MemberDescription& member, const char* name, size_t offset, uint32_t flags = 0) {
        static_assert(!kIsPlatformSizedInteger<M>,
                      "reflected members use long long / unsigned long long, never long or int64_t");
        member.mpName = name;
        member.mOffset = offset;
        member.mFlags = flags;
        member.mpGetTypeDescription = &GetTypeDescription<M>;
        mDescription.LinkMember(&member);
        return member;
    }

    template <class Base>
    MemberDescription& AddBase(MemberDescription& member, const char* name, uint32_t flags = 0) {
        static_assert(std::is_base_of_v<Base, T>, "not a base class");
        return AddMember<Base>(member, name, BaseOffset<Base>(), flags | kMemberBaseClass);
    }

    // The node stays owned by the getter (static); the first installation of an id wins.
    TypeDescriptionBuilder& InstallOperation(OperationNode& node, int32_t id, MetaOperation function) {
        node.mId = id;
        node.mpFunction = function;
        mDescription.InstallOperation(&node);
        return *this;
    }

    TypeDescription* Get() { return &mDescription; }

private:
    // Any aligned non-null address will do: only the pointer adjustment is measured, so the
    // dynamic-type check has nothing to check.
    template <class Base>
    __attribute__((no_sanitize("vptr"))) static size_t BaseOffset() {
        constexpr uintptr_t kFake = 0x10000;
        T* derived = reinterpret_cast<T*>(kFake);
        return size_t(reinterpret_cast<uintptr_t>(static_cast<Base*>(derived)) - kFake);
    }

    TypeDescription& mDescription;
};

#if defined(__clang__)
#define QV_META_IGNORE_OFFSETOF_WARNING _Pragma("clang diagnostic ignored \"-Winvalid-offsetof\"")
#else
#define QV_META_IGNORE_OFFSETOF_WARNING _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")
#endif

// offsetof for any class without virtual bases (the engine's reflected classes have none).
#define QV_META_OFFSETOF(Class, field)                                                                                 \
    ([]() -> size_t {                                                                                                  \
        _Pragma("GCC diagnostic push") QV_META_IGNORE_OFFSETOF_WARNING return offsetof(Class, field);                  \
        _Pragma("GCC diagnostic pop")                                                                                  \
    }())

// Declares a member of Class, checked against platform-sized integers at compile time.
#define QV_META_MEMBER(builder, record, Class, field, ...)                                                             \
    (builder).template AddMember<std::remove_cv_t<decltype(Class::field)>>(                                            \
        (record), #field, QV_META_OFFSETOF(Class, field) __VA_OPT__(, ) __VA_ARGS__)

// Declares a member of a plain struct that Class holds as `part`, under the member's own name.
#define QV_META_PART_MEMBER(builder, record, Class, part, field, ...)                                                  \
    (builder).template AddMember<std::remove_cv_t<decltype(decltype(Class::part)::field)>>(                            \
        (record), #field,                                                                                              \
        QV_META_OFFSETOF(Class, part) + offsetof(decltype(Class::part), field) __VA_OPT__(, ) __VA_ARGS__)

// Declares a base-class part, named "Baseclass_" and the base's name.
#define QV_META_BASE(builder, record, Class, Base, ...)                                                                \
    (builder).template AddBase<Base>((record), "Baseclass_" #Base __VA_OPT__(, ) __VA_ARGS__)
