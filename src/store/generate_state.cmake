# Turns properties.table into the header of the Store's base class StoreState.
#   cmake -DTABLE=<properties.table> -DOUT=<StoreState.h> -P generate_state.cmake
#
# For every property it writes the getter, the setter with the notification rule
# of its equality class, mutate<Name>(fn), the NOTIFY signal, a raw initialiser
# for the constructor's initial-value path, the member with its initial value,
# the call of its observer and, for QML-facing rows, the Q_PROPERTY.
# Observers are pure virtual members that Store implements.

if(NOT TABLE OR NOT OUT)
    message(FATAL_ERROR "generate_state.cmake: TABLE and OUT are required")
endif()

file(STRINGS "${TABLE}" lines ENCODING UTF-8)

set(props "")
set(qprops "")
set(signals "")
set(inits "")
set(members "")
set(names "")
set(observerDecls "")
set(seenObservers "")
set(count 0)

foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
        continue()
    endif()
    string(REPLACE "|" ";" fields "${line}")
    list(LENGTH fields nf)
    if(NOT nf EQUAL 8)
        message(FATAL_ERROR "properties.table: expected 8 columns: ${line}")
    endif()
    set(f "")
    foreach(x IN LISTS fields)
        string(STRIP "${x}" x)
        list(APPEND f "${x}")
    endforeach()
    list(GET f 0 pos)
    list(GET f 1 name)
    list(GET f 2 type)
    list(GET f 3 initial)
    list(GET f 4 eqclass)
    list(GET f 5 observer)
    list(GET f 6 qml)
    list(GET f 7 group)
    # The table's "," inside template arguments survived; restore nothing else.

    if(NOT pos EQUAL count)
        message(FATAL_ERROR "properties.table: position ${pos} of ${name} is out of order (expected ${count})")
    endif()
    math(EXPR count "${count} + 1")

    string(SUBSTRING "${name}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${name}" 1 -1 rest)
    set(Cap "${first}${rest}")

    # Observer call on the changed path and on the equal path.
    set(obsCall "")
    set(wantsOld FALSE)
    if(NOT observer STREQUAL "-")
        if(observer MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(old\\)$")
            set(obsName "${CMAKE_MATCH_1}")
            set(wantsOld TRUE)
            set(obsCall "${obsName}(old);")
            set(sig "virtual void ${obsName}(const ${type} &old) = 0;")
        elseif(observer MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
            set(obsName "${observer}")
            set(obsCall "${obsName}();")
            set(sig "virtual void ${obsName}() = 0;")
        else()
            message(FATAL_ERROR "properties.table: bad observer '${observer}' of ${name}")
        endif()
        list(FIND seenObservers "${obsName}" seenAt)
        if(seenAt EQUAL -1)
            list(APPEND seenObservers "${obsName}")
            string(APPEND observerDecls "    ${sig}\n")
        endif()
    endif()

    if(initial STREQUAL "-" OR initial STREQUAL "none")
        set(initExpr "{}")
    else()
        set(initExpr "${initial}")
    endif()

    # Setter.
    set(setter "    void set${Cap}(${type} v)\n    {\n")
    if(eqclass STREQUAL "eq")
        if(wantsOld)
            string(APPEND setter "        if (m_${name} == v) {\n            const ${type} old = v;\n            m_${name} = std::move(v);\n            ${obsCall}\n            return;\n        }\n")
        else()
            string(APPEND setter "        if (m_${name} == v) {\n            m_${name} = std::move(v);\n")
            if(NOT obsCall STREQUAL "")
                string(APPEND setter "            ${obsCall}\n")
            endif()
            string(APPEND setter "            return;\n        }\n")
        endif()
    elseif(NOT eqclass STREQUAL "always")
        message(FATAL_ERROR "properties.table: equality class of ${name} must be eq or always")
    endif()
    if(wantsOld)
        string(APPEND setter "        const ${type} old = std::exchange(m_${name}, std::move(v));\n")
    else()
        string(APPEND setter "        m_${name} = std::move(v);\n")
    endif()
    if(NOT obsCall STREQUAL "")
        string(APPEND setter "        ${obsCall}\n")
    endif()
    string(APPEND setter "        Q_EMIT ${name}Changed();\n    }\n")

    # In-place change: always runs the observer and notifies.
    set(mutate "    template <class F> void mutate${Cap}(F &&fn)\n    {\n")
    if(wantsOld)
        string(APPEND mutate "        const ${type} old = m_${name};\n")
    endif()
    string(APPEND mutate "        std::forward<F>(fn)(m_${name});\n")
    if(NOT obsCall STREQUAL "")
        string(APPEND mutate "        ${obsCall}\n")
    endif()
    string(APPEND mutate "        Q_EMIT ${name}Changed();\n    }\n")

    string(APPEND props "    // ${pos} ${name} (${group}, ${eqclass})\n")
    string(APPEND props "    const ${type} &${name}() const { return m_${name}; }\n")
    string(APPEND props "${setter}")
    string(APPEND props "${mutate}")

    # QML face.
    if(qml STREQUAL "rw" OR qml STREQUAL "ro")
        if(type MATCHES "^std::optional<(.*)>$")
            set(inner "${CMAKE_MATCH_1}")
            string(APPEND props "    QVariant ${name}Variant() const { return m_${name} ? QVariant::fromValue(*m_${name}) : QVariant(); }\n")
            if(qml STREQUAL "rw")
                string(APPEND props "    void set${Cap}Variant(const QVariant &v)\n    {\n        set${Cap}(v.isValid() && !v.isNull() ? ${type}(v.value<${inner}>()) : ${type}());\n    }\n")
                string(APPEND qprops "    Q_PROPERTY(QVariant ${name} READ ${name}Variant WRITE set${Cap}Variant NOTIFY ${name}Changed)\n")
            else()
                string(APPEND qprops "    Q_PROPERTY(QVariant ${name} READ ${name}Variant NOTIFY ${name}Changed)\n")
            endif()
        else()
            if(qml STREQUAL "rw")
                string(APPEND qprops "    Q_PROPERTY(${type} ${name} READ ${name} WRITE set${Cap} NOTIFY ${name}Changed)\n")
            else()
                string(APPEND qprops "    Q_PROPERTY(${type} ${name} READ ${name} NOTIFY ${name}Changed)\n")
            endif()
        endif()
    elseif(qml STREQUAL "raw")
        # Enumerations reach QML as their raw text.
        string(APPEND props "    QString ${name}Raw() const { return m_${name}.rawValue(); }\n")
        string(APPEND props "    void set${Cap}Raw(const QString &raw)\n    {\n        if (const auto v = ${type}::fromRawValue(raw))\n            set${Cap}(*v);\n    }\n")
        string(APPEND qprops "    Q_PROPERTY(QString ${name} READ ${name}Raw WRITE set${Cap}Raw NOTIFY ${name}Changed)\n")
    elseif(NOT qml STREQUAL "-")
        message(FATAL_ERROR "properties.table: qml column of ${name} must be rw, ro, raw or -")
    endif()

    string(APPEND signals "    void ${name}Changed();\n")
    string(APPEND inits "    void init${Cap}(${type} v) { m_${name} = std::move(v); }\n")
    string(APPEND members "    ${type} m_${name} = ${initExpr};\n")
    string(APPEND names "        \"${name}\",\n")
endforeach()

set(header "// Generated from src/store/properties.table by generate_state.cmake. Do not edit.
#pragma once

#include \"store/StoreTypes.h\"

#include <QObject>
#include <QVariant>

#include <array>
#include <utility>

// The stored properties of the Store with their notification rules:
// - set<Name>(v) of an \"eq\" property stores v; when v equals the old value it runs
//   the observer and notifies nobody, otherwise it runs the observer and then emits;
// - set<Name>(v) of an \"always\" property stores, runs the observer and emits;
// - mutate<Name>(fn) changes the value in place, runs the observer and emits;
// - init<Name>(v) stores an initial value with no observer and no signal.
class StoreState : public QObject {
    Q_OBJECT
${qprops}
public:
    explicit StoreState(QObject *parent = nullptr) : QObject(parent) {}

    static constexpr int propertyCount = ${count};
    static constexpr std::array<const char *, ${count}> propertyNames = {
${names}    };

${props}
Q_SIGNALS:
${signals}
protected:
${observerDecls}
${inits}
private:
${members}};
")

# Write only when the text changed, so an unchanged table rebuilds nothing.
if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
    if(old STREQUAL header)
        return()
    endif()
endif()
file(WRITE "${OUT}" "${header}")
